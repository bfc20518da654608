// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberformat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string fest(double v, int n)
{
    char buf[Zahlformat::kMaxLaenge];
    return std::string(buf, Zahlformat::fest(buf, v, n));
}

std::string expo(double v, int n)
{
    char buf[Zahlformat::kMaxLaenge];
    return std::string(buf, Zahlformat::exponent(buf, v, n));
}

// Rounds a string of decimal digits (no point) to `keep` digits, half away from zero, using the
// exact expansion; returns the kept digits and whether a carry added a new leading digit.
std::string rundeDigits(const std::string &digits, std::size_t keep, bool &carryOut)
{
    std::string kept = digits.substr(0, keep);
    carryOut = false;
    if (keep < digits.size() && digits[keep] >= '5') {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[std::size_t(i)] == '9')
            kept[std::size_t(i--)] = '0';
        if (i >= 0)
            ++kept[std::size_t(i)];
        else {
            kept.insert(kept.begin(), '1');
            carryOut = true;
        }
    }
    return kept;
}

// Slow exact reference: glibc prints the full binary expansion (at most 1074 fraction digits),
// and we round that decimal text by hand.
std::string referenzFest(double v, int n)
{
    std::vector<char> buf(1500);
    std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(v));
    std::string s(buf.data());
    const auto dot = s.find('.');
    std::string digits = s.substr(0, dot) + s.substr(dot + 1);
    bool carry = false;
    std::string kept = rundeDigits(digits, dot + std::size_t(n), carry);
    const std::size_t intLen = dot + (carry ? 1 : 0);
    std::string out = kept.substr(0, intLen);
    if (n > 0)
        out += "." + kept.substr(intLen);
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (v < 0 && !zero ? "-" : "") + out;
}

std::string referenzExpo(double v, int n)
{
    const int p = n < 2 ? 2 : n;
    if (v == 0)
        return "0." + std::string(std::size_t(p - 1), '0') + "E+000";
    std::vector<char> buf(1500);
    std::snprintf(buf.data(), buf.size(), "%.1100e", std::fabs(v));
    std::string s(buf.data());
    const auto e = s.find('e');
    int exp10 = std::atoi(s.c_str() + e + 1);
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    bool carry = false;
    std::string kept = rundeDigits(digits, std::size_t(p), carry);
    if (carry) {
        ++exp10;
        kept.pop_back();
    }
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%03d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    return (v < 0 ? "-" : "") + kept.substr(0, 1) + "." + kept.substr(1) + ex;
}

} // namespace

TEST(Zahlformat, FixedPointCases)
{
    struct Case
    {
        double v;
        int n;
        const char *expected;
    };
    const Case cases[] = {
        {0, 4, "0.0000"},         {1.5, 4, "1.5000"},       {2.25, 4, "2.2500"},
        {16.666666666666668, 4, "16.6667"}, {37.5, 0, "38"}, {2.5, 0, "3"},
        {-2.5, 0, "-3"},          {0.125, 2, "0.13"},       {-0.125, 2, "-0.13"},
        {0.375, 2, "0.38"},       {2, 0, "2"},              {-0.00001, 4, "0.0000"},
        {-0.4, 0, "0"},           {-0.0, 3, "0.000"},       {1e-9, 9, "0.000000001"},
        {0.1, 9, "0.100000000"},  {9999.99996, 4, "10000.0000"}, {-2, 4, "-2.0000"},
        {0.15, 1, "0.1"}, // 0.15 is below the tie in binary: 0.1499999...
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(fest(c.v, c.n), c.expected);
    }
}

TEST(Zahlformat, ExponentCases)
{
    struct Case
    {
        double v;
        int n;
        const char *expected;
    };
    const Case cases[] = {
        {1.5, 4, "1.500E+000"},   {-25, 4, "-2.500E+001"},  {0, 4, "0.000E+000"},
        {0.001, 4, "1.000E-003"}, {1.5, 0, "1.5E+000"},     {1.5, 1, "1.5E+000"},
        {1.5, 2, "1.5E+000"},     {1.5, 9, "1.50000000E+000"}, {-0.0, 4, "0.000E+000"},
        {255, 2, "2.6E+002"},     {250, 2, "2.5E+002"},     {0.125, 2, "1.3E-001"},
        {9.995, 3, "9.99E+000"}, // 9.995 is stored just below the tie
        {9.5, 0, "9.5E+000"},     {99.5, 2, "1.0E+002"},    {1e300, 4, "1.000E+300"},
        {1.0 / 3.0, 4, "3.333E-001"}, {5e-324, 2, "4.9E-324"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(expo(c.v, c.n), c.expected);
    }
}

TEST(Zahlformat, TieDetection)
{
    EXPECT_TRUE(Zahlformat::istGleichstand(0.5, 0));
    EXPECT_TRUE(Zahlformat::istGleichstand(0.125, 2));
    EXPECT_FALSE(Zahlformat::istGleichstand(0.125, 3));
    EXPECT_FALSE(Zahlformat::istGleichstand(0.15, 1));
    EXPECT_TRUE(Zahlformat::istGleichstand(25, -1));
    EXPECT_TRUE(Zahlformat::istGleichstand(255, -1));
    EXPECT_FALSE(Zahlformat::istGleichstand(250, -1));
    EXPECT_FALSE(Zahlformat::istGleichstand(2, 0));
}

TEST(Zahlformat, MatchesExactReferenceOnManyValues)
{
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mag(-12, 6);
    std::uniform_int_distribution<int> small(-4000, 4000);
    for (int i = 0; i < 20000; ++i) {
        double v;
        switch (i % 3) {
        case 0: v = std::pow(10.0, mag(rng)) * (rng() & 1 ? 1 : -1); break;
        case 1: v = small(rng) / 8.0; break;          // many exact ties
        default: v = small(rng) / 1024.0 * 37.5; break; // relief-like coordinates
        }
        const int n = int(rng() % 10);
        ASSERT_EQ(fest(v, n), referenzFest(v, n)) << v << " n=" << n;
        ASSERT_EQ(expo(v, n), referenzExpo(v, n)) << v << " n=" << n;
    }
}

TEST(Zahlformat, IgnoresTheLocale)
{
    const char *old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(fest(1.5, 2), "1.50");
    EXPECT_EQ(expo(1.5, 4), "1.500E+000");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Zahlformat, RefusesInfinityAndNaN)
{
    char buf[Zahlformat::kMaxLaenge];
    EXPECT_THROW(Zahlformat::fest(buf, INFINITY, 4), std::invalid_argument);
    EXPECT_THROW(Zahlformat::exponent(buf, NAN, 4), std::invalid_argument);
}

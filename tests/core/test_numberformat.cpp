// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberformat.h"
#include "numberinput.h"
#include "numberreference.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The formatter's return value marks where the text in buf ends, so the string is built without
// relying on a terminating null.
std::string fixedPoint(double v, int n)
{
    char buf[NumberFormat::kMaxLength];
    return std::string(buf, NumberFormat::fixedPoint(buf, v, n));
}

std::string expo(double v, int n)
{
    char buf[NumberFormat::kMaxLength];
    return std::string(buf, NumberFormat::exponent(buf, v, n));
}

// The reference supplies the expected text wherever a test has no literal to compare with; it
// takes the same value and digit count as the wrapper above.
std::string referenceFixedPoint(double v, int n)
{
    return NumberReference::fixedPoint(v, n);
}
std::string referenceExponent(double v, int n)
{
    return NumberReference::exponent(v, n);
}

} // namespace

// Exact ties round away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. A negative
// value that rounds to zero loses its sign, and a carry may add a digit: 9999.99996 at four
// decimals becomes 10000.0000.
TEST(NumberFormat, FixedPointCases)
{
    struct Case
    {
        double v;
        int n;
        const char *expected;
    };
    const Case cases[] = {
        {0, 4, "0.0000"},
        {1.5, 4, "1.5000"},
        {2.25, 4, "2.2500"},
        {16.666666666666668, 4, "16.6667"},
        {37.5, 0, "38"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {0.375, 2, "0.38"},
        {2, 0, "2"},
        {-0.00001, 4, "0.0000"},
        {-0.4, 0, "0"},
        {-0.0, 3, "0.000"},
        {1e-9, 9, "0.000000001"},
        {0.1, 9, "0.100000000"},
        {9999.99996, 4, "10000.0000"},
        {-2, 4, "-2.0000"},
        {0.15, 1, "0.1"}, // 0.15 is below the tie in binary: 0.1499999...
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(fixedPoint(c.v, c.n), c.expected);
    }
}

TEST(NumberFormat, ExponentCases)
{
    struct Case
    {
        double v;
        int n;
        const char *expected;
    };
    const Case cases[] = {
        {1.5, 4, "1.500E+000"},       {-25, 4, "-2.500E+001"},     {0, 4, "0.000E+000"},
        {0.001, 4, "1.000E-003"},     {1.5, 0, "1.5E+000"},        {1.5, 1, "1.5E+000"},
        {1.5, 2, "1.5E+000"},         {1.5, 9, "1.50000000E+000"}, {-0.0, 4, "0.000E+000"},
        {255, 2, "2.6E+002"},         {250, 2, "2.5E+002"},        {0.125, 2, "1.3E-001"},
        {9.995, 3, "9.99E+000"}, // 9.995 is stored just below the tie
        {9.5, 0, "9.5E+000"},         {99.5, 2, "1.0E+002"},       {1e300, 4, "1.000E+300"},
        {1.0 / 3.0, 4, "3.333E-001"}, {5e-324, 2, "4.9E-324"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(expo(c.v, c.n), c.expected);
    }
}

TEST(NumberFormat, TieDetection)
{
    EXPECT_TRUE(NumberFormat::isTie(0.5, 0));
    EXPECT_TRUE(NumberFormat::isTie(0.125, 2));
    EXPECT_FALSE(NumberFormat::isTie(0.125, 3));
    EXPECT_FALSE(NumberFormat::isTie(0.15, 1));
    // A negative count rounds left of the decimal point: at -1, 25 lies halfway between 20 and 30,
    // while 250 is already a multiple of ten and so no tie.
    EXPECT_TRUE(NumberFormat::isTie(25, -1));
    EXPECT_TRUE(NumberFormat::isTie(255, -1));
    EXPECT_FALSE(NumberFormat::isTie(250, -1));
    EXPECT_FALSE(NumberFormat::isTie(2, 0));
}

TEST(NumberFormat, MatchesExactReferenceOnManyValues)
{
    // The fixed seed keeps the sequence repeatable, so a mismatch can be reproduced.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mag(-12, 6);
    std::uniform_int_distribution<int> small(-4000, 4000);
    for (int i = 0; i < 20000; ++i) {
        double v;
        switch (i % 3) {
        case 0:
            // Drawing the exponent evenly gives tiny and large magnitudes equal weight, from 1e-12
            // to 1e6, with either sign.
            v = std::pow(10.0, mag(rng)) * (rng() & 1 ? 1 : -1);
            break;
        case 1:
            // Eighths are exact in binary: 3/8 is 0.375, a tie at two decimals.
            v = small(rng) / 8.0;
            break; // many exact ties
        default:
            v = small(rng) / 1024.0 * 37.5;
            break; // relief-like coordinates
        }
        const int n = int(rng() % 10);
        ASSERT_EQ(fixedPoint(v, n), referenceFixedPoint(v, n)) << v << " n=" << n;
        ASSERT_EQ(expo(v, n), referenceExponent(v, n)) << v << " n=" << n;
    }
}

TEST(NumberFormat, IgnoresTheLocale)
{
    const char *old = std::setlocale(LC_ALL, nullptr);
    // The text is copied because a later setlocale call may overwrite the storage that old points
    // to.
    const std::string saved = old ? old : "C";
    // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    // These are EXPECT, not ASSERT, so that a failure still reaches the line that restores the
    // locale for later tests.
    EXPECT_EQ(fixedPoint(1.5, 2), "1.50");
    EXPECT_EQ(expo(1.5, 4), "1.500E+000");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(NumberFormat, RefusesInfinityAndNaN)
{
    char buf[NumberFormat::kMaxLength];
    EXPECT_THROW(NumberFormat::fixedPoint(buf, INFINITY, 4), std::invalid_argument);
    EXPECT_THROW(NumberFormat::exponent(buf, NAN, 4), std::invalid_argument);
}

// Found by fuzz_numbers: an exact tie where doubles lie 10^-n or more apart. Adding the next
// double gave 2242992130227493.0 for 2242992130227492.75 at one decimal.
TEST(NumberFormat, TiesWhereDoublesAreFartherApartThanTheLastDigit)
{
    EXPECT_EQ(fixedPoint(2242992130227492.75, 1), "2242992130227492.8");
    EXPECT_EQ(fixedPoint(562949953421312.125, 2), "562949953421312.13");
    EXPECT_EQ(fixedPoint(-562949953421312.125, 2), "-562949953421312.13");
    EXPECT_EQ(fixedPoint(999.5, 0), "1000");
    EXPECT_EQ(fixedPoint(-9.5, 0), "-10");
    // For every decimal count: 2^(51-n) + 2^-(n+1) is a tie, and its neighbours lie 2^-(n+1) apart.
    for (int n = 0; n <= 9; ++n) {
        for (int e = 51 - n - 8; e <= 51 - n; ++e) {
            // Both values are odd multiples of 2^-(n+1); times 10^n that leaves an odd number of
            // halves, hence a tie. For n = 1 and e = 50 they end in .25 on either side of 2^50,
            // where the spacing of doubles changes.
            for (double v : {std::ldexp(1.0, e) + std::ldexp(1.0, -(n + 1)),
                             std::ldexp(1.0, e) - std::ldexp(3.0, -(n + 1))}) {
                // Hexfloat shows the exact double, which rounded decimal output could hide.
                SCOPED_TRACE(testing::Message() << std::hexfloat << v << " n=" << n);
                ASSERT_TRUE(NumberFormat::isTie(v, n));
                EXPECT_EQ(fixedPoint(v, n), referenceFixedPoint(v, n));
                EXPECT_EQ(fixedPoint(-v, n), referenceFixedPoint(-v, n));
            }
        }
    }
}

// Every input the fuzz target fuzz_numbers ever failed on, replayed with its own decoding.
TEST(NumberFormat, FuzzRegressionInputs)
{
    const std::filesystem::path folder =
        std::filesystem::path(TEST_DATA_DIR) / "fuzz-regressions/fuzz_numbers";
    int inputCount = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const NumberInput::Case f =
            NumberInput::read(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        // Infinity and NaN make the formatters throw, so such inputs have no text to compare and
        // don't count.
        if (!std::isfinite(f.value))
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(fixedPoint(f.value, f.digits), referenceFixedPoint(f.value, f.digits));
        EXPECT_EQ(expo(f.value, f.digits), referenceExponent(f.value, f.digits));
        ++inputCount;
    }
    // Without this check a folder with no finite inputs would pass having compared nothing.
    EXPECT_GT(inputCount, 0) << "no inputs in " << folder;
}

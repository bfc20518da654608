// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Slow exact reference for the number formatting, shared by the unit tests and the
// differential fuzz target. glibc prints the full decimal expansion of a double (at most 767
// significant digits, at most 1074 after the point), and the decimal text is rounded by hand:
// half away from zero, no minus sign on a result of zero.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace NumberReference {

/// Rounds a string of decimal digits (no point) to `keep` digits, half away from zero, using the
/// exact expansion; returns the kept digits and whether a carry added a new leading digit.
inline std::string roundDigits(const std::string &digits, std::size_t keep, bool &carryOut)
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

/// Fixed point with n decimals (no point when n = 0), the expected text of NumberFormat::fixedPoint.
inline std::string fixedPoint(double v, int n)
{
    std::vector<char> buf(1500);
    std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(v));
    std::string s(buf.data());
    const auto dot = s.find('.');
    std::string digits = s.substr(0, dot) + s.substr(dot + 1);
    bool carry = false;
    std::string kept = roundDigits(digits, dot + std::size_t(n), carry);
    const std::size_t intLen = dot + (carry ? 1 : 0);
    std::string out = kept.substr(0, intLen);
    if (n > 0)
        out += "." + kept.substr(intLen);
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (v < 0 && !zero ? "-" : "") + out;
}

/// max(n, 2) significant digits, E, sign, at least three exponent digits: the expected text of
/// NumberFormat::exponent.
inline std::string exponent(double v, int n)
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
    std::string kept = roundDigits(digits, std::size_t(p), carry);
    if (carry) {
        ++exp10;
        kept.pop_back();
    }
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%03d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    return (v < 0 ? "-" : "") + kept.substr(0, 1) + "." + kept.substr(1) + ex;
}

} // namespace NumberReference

// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberformat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace NumberFormat {

bool isTie(double value, int decimals)
{
    // value = M * 2^k with M odd. value * 10^n = M * 5^n * 2^(k + n), and M * 5^n is odd, so
    // the fraction is exactly one half iff k + n == -1. For n < 0 the division by 10^|n|
    // additionally needs 5^|n| to divide M.
    if (value == 0 || !std::isfinite(value))
        return false;
    int e = 0;
    const double m = std::frexp(std::fabs(value), &e);
    std::uint64_t mant = std::uint64_t(std::ldexp(m, 53));
    int k = e - 53;
    const int zeros = std::countr_zero(mant);
    mant >>= zeros;
    k += zeros;
    if (k + decimals != -1)
        return false;
    if (decimals >= 0)
        return true;
    std::uint64_t p = 1;
    for (int i = 0; i < -decimals; ++i) {
        if (p > mant / 5)
            return false;
        p *= 5;
    }
    return mant % p == 0;
}

namespace {

// On an exact tie the next double away from zero lies strictly beyond the midpoint, so the
// library's round-to-nearest then yields the away-from-zero result without caring how the
// library itself breaks ties. Only for the exponent form: with at most 9 significant digits
// the next double is always far closer than the last kept digit.
double awayOnTie(double value, int decimals)
{
    if (isTie(value, decimals))
        return std::nextafter(value, std::copysign(std::numeric_limits<double>::infinity(), value));
    return value;
}

void checkFinite(double value)
{
    if (!std::isfinite(value))
        throw std::invalid_argument("non-finite number in output");
}

// An exact tie has exactly decimals + 1 digits after the point, the last one a 5: print them
// exactly, drop the 5 and carry one into the kept digits (away from zero). The next double is
// no help here once doubles lie 10^-decimals or more apart (from 2^49 at one decimal, 2^46 at
// two, 2^23 at nine): the next one then rounds to a different result.
char *fixedTie(char *out, double value, int decimals)
{
    char tmp[kMaxLength + 2];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, decimals + 1);
    const int first = tmp[0] == '-' ? 1 : 0;
    const int last = int(r.ptr - tmp) - (decimals == 0 ? 2 : 1); // without "5" (and ".")
    bool carry = true;
    for (int i = last - 1; carry && i >= first; --i) {
        if (tmp[i] == '.')
            continue;
        if (tmp[i] == '9')
            tmp[i] = '0';
        else {
            ++tmp[i];
            carry = false;
        }
    }
    char *p = out;
    if (first)
        *p++ = '-';
    if (carry)
        *p++ = '1';
    std::memcpy(p, tmp + first, std::size_t(last - first));
    return p + (last - first);
}

} // namespace

char *fixedPoint(char *out, double value, int decimals)
{
    checkFinite(value);
    if (value == 0)
        value = 0.0; // drops the sign of -0.0
    if (isTie(value, decimals))
        return fixedTie(out, value, decimals);
    const auto r = std::to_chars(out, out + kMaxLength, value, std::chars_format::fixed, decimals);
    char *end = r.ptr;
    if (*out == '-') {
        // "-0.000" shows a sign that the rounded value does not have.
        bool allZero = true;
        for (const char *p = out + 1; p != end; ++p)
            if (*p != '0' && *p != '.') {
                allZero = false;
                break;
            }
        if (allZero) {
            std::memmove(out, out + 1, std::size_t(end - out - 1));
            --end;
        }
    }
    return end;
}

char *exponent(char *out, double value, int digits)
{
    checkFinite(value);
    if (value == 0)
        value = 0.0;
    const int precision = (digits < 2 ? 2 : digits) - 1; // digits after the point
    double v = value;
    if (v != 0) {
        // The decimal exponent of the value itself (17 digits never round up to the next power
        // of ten), to know at which position a tie would sit.
        char probe[32];
        const auto pr = std::to_chars(probe, probe + sizeof probe, value, std::chars_format::scientific, 16);
        const char *ep = static_cast<const char *>(std::memchr(probe, 'e', std::size_t(pr.ptr - probe)));
        int e10 = 0;
        std::from_chars(ep + (ep[1] == '+' ? 2 : 1), pr.ptr, e10);
        v = awayOnTie(value, precision - e10);
    }
    char tmp[48];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific, precision);
    // tmp holds e.g. "-1.500e+01": copy the mantissa, then write the exponent as E, sign and
    // at least three digits.
    const char *e = static_cast<const char *>(std::memchr(tmp, 'e', std::size_t(r.ptr - tmp)));
    const std::size_t mlen = std::size_t(e - tmp);
    std::memcpy(out, tmp, mlen);
    char *p = out + mlen;
    *p++ = 'E';
    *p++ = e[1];
    const char *d = e + 2;
    const std::size_t dlen = std::size_t(r.ptr - d);
    for (std::size_t i = dlen; i < 3; ++i)
        *p++ = '0';
    std::memcpy(p, d, dlen);
    return p + dlen;
}

} // namespace NumberFormat

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

/// Number formatting of the output files. Locale-free: always ".", never "," whatever the
/// user's regional settings.
///
/// Rounding is to the nearest value of the exact binary double; a value exactly halfway
/// between two results rounds away from zero (0.125 at 2 decimals gives 0.13, 2.5 at 0 gives 3),
/// which is what CAD users' older tools wrote and what our files have always contained.
namespace NumberFormat {

/// Longest text either function writes (a huge double in fixed point with 9 decimals).
constexpr std::size_t kMaxLength = 340;

/// Fixed point with exactly `decimals` (0 to 9) digits after the point; no point when 0.
/// A value that rounds to zero has no minus sign. Writes into out (at least kMaxLength chars,
/// not terminated) and returns the end. Throws std::invalid_argument for INF and NaN: a file
/// never receives them.
char *fixedPoint(char *out, double value, int decimals);

/// Scientific notation with max(digits, 2) significant digits and an exponent of at least three
/// digits with its sign: 1.500E+000, -2.500E+001, 0.000E+000, 1.000E-003 (digits = 4).
/// Same output contract as fixedPoint().
char *exponent(char *out, double value, int digits);

/// True when value lies exactly halfway between two neighbours at 10^-decimals, decimals may be
/// negative (tens, hundreds...). Exposed for the tests.
bool isTie(double value, int decimals);

} // namespace NumberFormat

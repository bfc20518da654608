// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the number-formatting fuzz target reads a value and a digit count from its input bytes.
// Shared with the unit test that replays the inputs kept in tests/data/fuzz-regressions.
//
// Byte 0 chooses the digit count (byte % 10) and how the value is made (byte / 10 % 4); the
// next 8 bytes (missing bytes are 0) and byte 9 give the value:
//   0: the raw bits of a double (little-endian)
//   1: a 64-bit integer divided by 2^(byte 9 % 80): many exact ties and near-ties
//   2: a 32-bit integer divided by 10^(byte 9 % 20): decimal-looking values
//   3: a 32-bit integer times 2^(byte 9 % 128): large exact integers

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace NumberInput {

struct Case
{
    double value = 0; // may be INF or NaN: the formatter refuses those, callers skip them
    int digits = 0;   // 0..9
};

inline Case read(const std::uint8_t *data, std::size_t size)
{
    std::uint8_t b[10] = {};
    if (size)
        std::memcpy(b, data, size < sizeof b ? size : sizeof b);
    std::uint64_t bits = 0;
    for (int i = 8; i >= 1; --i)
        bits = (bits << 8) | b[i];
    Case f;
    f.digits = b[0] % 10;
    switch (b[0] / 10 % 4) {
    case 0:
        std::memcpy(&f.value, &bits, sizeof f.value);
        break;
    case 1:
        f.value = std::ldexp(double(std::int64_t(bits)), -int(b[9] % 80));
        break;
    case 2:
        f.value = double(std::int32_t(std::uint32_t(bits))) / std::pow(10.0, b[9] % 20);
        break;
    default:
        f.value = std::ldexp(double(std::int32_t(std::uint32_t(bits))), int(b[9] % 128));
        break;
    }
    return f;
}

} // namespace NumberInput

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "numberformat.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

/// Remembers the text of recently formatted numbers. A relief has few distinct values (one X
/// per column, one Y per row, at most 256 heights), so most numbers of a file are copies of a
/// text made once. Direct-mapped by the bits of the double; a collision simply formats anew.
template <char *(*Format)(char *, double, int)> class NumberCache
{
public:
    /// Bytes a caller must have free at `out`: a cached copy moves a fixed-size block.
    static constexpr std::size_t kRoom = NumberFormat::kMaxLength;

    NumberCache() : m_entries(kSize) {}

    /// Writes the text of value with `digits` at out and returns the end.
    char *put(char *out, double value, int digits)
    {
        if (digits != m_digits) {
            std::fill(m_entries.begin(), m_entries.end(), Entry{});
            m_digits = digits;
        }
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        Entry &e = m_entries[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (e.len != 0 && e.bits == bits) {
            std::memcpy(out, e.text, sizeof e.text);
            return out + e.len;
        }
        char *end = Format(out, value, digits);
        const std::size_t len = std::size_t(end - out);
        if (len <= sizeof e.text) {
            e.bits = bits;
            e.len = std::uint8_t(len);
            std::memcpy(e.text, out, len);
        }
        return end;
    }

private:
    struct Entry
    {
        std::uint64_t bits = 0;
        std::uint8_t len = 0;
        char text[23] = {};
    };
    static constexpr int kBits = 12;
    static constexpr std::size_t kSize = std::size_t(1) << kBits;

    std::vector<Entry> m_entries;
    int m_digits = -1;
};

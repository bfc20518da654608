// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// A colour value: 0x00BBGGRR, red in the low byte, green in the second, blue in the third.
using TColor = std::uint32_t;

/// The colour of pure white (gray level 255).
constexpr TColor kWeiss = 0x00FFFFFFu;

/// Bild ("image"): the working raster of W x H colour values, stored row by row from the top
/// row, each row from the left. After the gray conversion every pixel has red = green = blue.
/// An empty Bild (0 x 0) is valid and has no pixels.
class Bild
{
public:
    Bild() = default;
    /// A width x height raster filled with one colour. Both sizes must be >= 0.
    Bild(int width, int height, TColor fill = 0);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }

    TColor pixel(int x, int y) const { return m_pixels[index(x, y)]; }
    void setPixel(int x, int y, TColor colour) { m_pixels[index(x, y)] = colour; }

    /// Start of row y (W values). Rows are contiguous: row(y) + W == row(y + 1).
    TColor *row(int y) { return m_pixels.data() + index(0, y); }
    const TColor *row(int y) const { return m_pixels.data() + index(0, y); }

    bool operator==(const Bild &other) const = default;

private:
    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(m_width) + std::size_t(x); }

    int m_width = 0;
    int m_height = 0;
    std::vector<TColor> m_pixels;
};

/// ColorToRGB: splits a colour into its red (bits 0-7), green (8-15) and blue (16-23) bytes;
/// the top byte is ignored.
inline void ColorToRGB(TColor colour, std::uint8_t &r, std::uint8_t &g, std::uint8_t &b)
{
    r = std::uint8_t(colour & 0xFF);
    g = std::uint8_t((colour >> 8) & 0xFF);
    b = std::uint8_t((colour >> 16) & 0xFF);
}

/// Grau2Color ("gray to colour"): the colour with red = green = blue = grau, top byte 0.
constexpr TColor Grau2Color(std::uint8_t grau) { return TColor(grau) * 65793u; }

/// ColorToZ: the gray level of a pixel colour, its red byte (the gray level of a converted pixel).
constexpr std::uint8_t ColorToZ(TColor colour) { return std::uint8_t(colour & 0xFF); }

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

/// A colour value: 0x00BBGGRR, red in the low byte, green in the second, blue in the third.
using TColor = std::uint32_t;

/// The colour of pure white (gray level 255).
constexpr TColor kWhite = 0x00FFFFFFu;

/// Where a raster's pixels live. Large rasters (a 100-megapixel image needs 400 MB) are taken
/// from the system in huge pages where it has them (Linux: MADV_HUGEPAGE): a 4 KB page is
/// handed out by a page fault each, which on a virtual machine cost as much as the decode of
/// the pixels (measured in docs/robustness.md). A raster made with kUninitialised leaves its
/// pixels as the memory has them: for readers that write every pixel, which then need not wait
/// for 400 MB to be cleared first (that could not be cancelled).
void *allocateRasterMemory(std::size_t bytes);
void freeRasterMemory(void *memory, std::size_t bytes);

template <class T> struct RasterAllocator
{
    using value_type = T;
    RasterAllocator() = default;
    template <class U> RasterAllocator(const RasterAllocator<U> &) {}
    T *allocate(std::size_t n) { return static_cast<T *>(allocateRasterMemory(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) { freeRasterMemory(p, n * sizeof(T)); }
    // Without arguments a pixel is default-initialised (left as it is); with them, made from them.
    template <class U> void construct(U *p) { ::new (static_cast<void *>(p)) U; }
    template <class U, class... A> void construct(U *p, A &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<A>(args)...);
    }
    template <class U> bool operator==(const RasterAllocator<U> &) const { return true; }
};

/// Asks for a raster whose pixels are not set (see allocateRasterMemory).
struct Uninitialised
{
};
inline constexpr Uninitialised kUninitialised{};

/// A raster of W x H values, stored row by row from the top row, each row from the left.
/// An empty raster (0 x 0) is valid and has no pixels.
template <class P> class Raster
{
public:
    using Pixel = P;

    Raster() = default;
    /// A width x height raster filled with one value. Both sizes must be >= 0.
    Raster(int width, int height, P fill = P())
        : m_width(width), m_height(height), m_pixels(std::size_t(width) * std::size_t(height), fill)
    {
    }
    /// A width x height raster whose pixels the caller sets, every one of them.
    Raster(int width, int height, Uninitialised)
        : m_width(width), m_height(height), m_pixels(std::size_t(width) * std::size_t(height))
    {
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }

    P pixel(int x, int y) const { return m_pixels[index(x, y)]; }
    void setPixel(int x, int y, P value) { m_pixels[index(x, y)] = value; }

    /// Start of row y (W values). Rows are contiguous: row(y) + W == row(y + 1).
    P *row(int y) { return m_pixels.data() + index(0, y); }
    const P *row(int y) const { return m_pixels.data() + index(0, y); }

    bool operator==(const Raster &other) const = default;

private:
    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(m_width) + std::size_t(x); }

    int m_width = 0;
    int m_height = 0;
    std::vector<P, RasterAllocator<P>> m_pixels;
};

/// Bild ("image"): the working raster of colour values. After the gray conversion every pixel
/// has red = green = blue, and its gray level is the red byte.
class Bild : public Raster<TColor>
{
public:
    using Raster::Raster;
};

/// Image16: gray levels of 16 bits, 0 black to 65535 white; the converter's heights from 16-bit
/// PNG files.
using Image16 = Raster<std::uint16_t>;

/// ColorToRGB: splits a colour into its red (bits 0-7), green (8-15) and blue (16-23) bytes;
/// the top byte is ignored.
inline void ColorToRGB(TColor colour, std::uint8_t &r, std::uint8_t &g, std::uint8_t &b)
{
    r = std::uint8_t(colour & 0xFF);
    g = std::uint8_t((colour >> 8) & 0xFF);
    b = std::uint8_t((colour >> 16) & 0xFF);
}

/// Grau2Color ("gray to colour"): the colour with red = green = blue = level, top byte 0.
constexpr TColor Grau2Color(std::uint8_t level)
{
    return TColor(level) * 65793u;
}

/// ColorToZ: the gray level of a pixel colour, its red byte (the gray level of a converted pixel).
constexpr std::uint8_t ColorToZ(TColor colour)
{
    return std::uint8_t(colour & 0xFF);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"
#include "raster.h"

#include <algorithm>
#include <cstdint>
#include <vector>

/// The mapping of pixel positions and gray levels to model coordinates. Every value is computed
/// in double precision in exactly the order of the formulas, so files do not depend on the CPU:
///   X3D(column) = (column / (W - 1)) * Breite3D
///   Y3D(row)    = (((H - row) - 1) / (H - 1)) * Breite3D / Verhaeltnis
///   Z3D(gray)   = ((Max - gray) / d) * Tiefe3D   (dark high)   or
///                 ((gray - Min) / d) * Tiefe3D   (dark low),   d = Max - Min
/// A single-gray image (d = 0) gets Z = 0 everywhere instead of a NaN.
struct CoordinateMapping
{
    int W = 0;
    int H = 0;
    double width = 0;
    double depth = 0;
    double aspectRatio = 1;
    int minGray = 0; ///< darkest level present (0 to 255, or 65535 for 16-bit heights)
    int maxGray = 0; ///< brightest level present
    bool darkHigh = true;

    double X3D(int column) const { return (double(column) / double(W - 1)) * width; }
    double Y3D(int row) const { return ((double((H - row) - 1)) / double(H - 1)) * width / aspectRatio; }
    double Z3D(int gray) const
    {
        const int d = maxGray - minGray;
        if (d == 0)
            return 0.0;
        const int diff = darkHigh ? maxGray - gray : gray - minGray;
        return (double(diff) / double(d)) * depth;
    }
};

/// The gray level of a pixel: the red byte of a gray colour, or the 16-bit height itself.
constexpr int pixelLevel(TColor p)
{
    return ColorToZ(p);
}
constexpr int pixelLevel(std::uint16_t p)
{
    return p;
}

/// The X of every column, the Y of every row and the Z of every level, each computed once with
/// the mapping's own expression, so they are bit-identical to calling it per corner. Every
/// corner a run emits comes from these tables.
struct CoordinateTables
{
    std::vector<double> X, Y, Z;

    /// levels: 256 for 8-bit images, 65536 for 16-bit heights.
    CoordinateTables(const CoordinateMapping &k, int levels)
        : X(std::size_t(std::max(k.W, 0))), Y(std::size_t(std::max(k.H, 0))), Z(std::size_t(levels))
    {
        for (int i = 0; i < k.W; ++i)
            X[std::size_t(i)] = k.X3D(i);
        for (int i = 0; i < k.H; ++i)
            Y[std::size_t(i)] = k.Y3D(i);
        for (int g = 0; g < levels; ++g)
            Z[std::size_t(g)] = k.Z3D(g);
    }
};

/// PixelToKoord: the face of the image block from column x to x + dx and row y to y + 1;
/// corner 0 = (x, y), 1 = (x + dx, y), 2 = (x, y + 1), 3 = (x + dx, y + 1), each at the height
/// of its own pixel. The relief's faces are made by exactly this.
template <class P>
TReal3DFace PixelToKoord(const CoordinateTables &t, const Raster<P> &image, int x, int y, int dx)
{
    const P *top = image.row(y);
    const P *bottom = image.row(y + 1);
    const double x0 = t.X[std::size_t(x)], x1 = t.X[std::size_t(x + dx)];
    const double y0 = t.Y[std::size_t(y)], y1 = t.Y[std::size_t(y + 1)];
    auto z = [&](P p) { return t.Z[std::size_t(pixelLevel(p))]; };
    return {x0, y0, z(top[x]), x1, y0, z(top[x + dx]), x0, y1, z(bottom[x]), x1, y1, z(bottom[x + dx])};
}

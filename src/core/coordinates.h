// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "raster.h"
#include "options.h"

#include <cstdint>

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
    double breite3D = 0;
    double tiefe3D = 0;
    double aspectRatio = 1;
    int minGray = 0; ///< darkest level present (0 to 255, or 65535 for 16-bit heights)
    int maxGray = 0; ///< brightest level present
    bool darkHigh = true;

    double X3D(int column) const { return (double(column) / double(W - 1)) * breite3D; }
    double Y3D(int row) const { return ((double((H - row) - 1)) / double(H - 1)) * breite3D / aspectRatio; }
    double Z3D(int gray) const
    {
        const int d = maxGray - minGray;
        if (d == 0)
            return 0.0;
        const int diff = darkHigh ? maxGray - gray : gray - minGray;
        return (double(diff) / double(d)) * tiefe3D;
    }
};

/// PixelToKoord: the face of the image block from column x to x + dx and row y to y + 1;
/// corner 0 = (x, y), 1 = (x + dx, y), 2 = (x, y + 1), 3 = (x + dx, y + 1), each at the height
/// of its own pixel.
TReal3DFace PixelToKoord(const CoordinateMapping &k, const Bild &image, int x, int y, int dx);

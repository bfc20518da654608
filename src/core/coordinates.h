// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Bild.h"
#include "Werte.h"

#include <cstdint>

/// The mapping of pixel positions and gray levels to model coordinates. Every value is computed
/// in double precision in exactly the order of the formulas, so files do not depend on the CPU:
///   X3D(column) = (column / (W - 1)) * Breite3D
///   Y3D(row)    = (((H - row) - 1) / (H - 1)) * Breite3D / Verhaeltnis
///   Z3D(gray)   = ((Max - gray) / d) * Tiefe3D   (dark high)   or
///                 ((gray - Min) / d) * Tiefe3D   (dark low),   d = Max - Min
/// A single-gray image (d = 0) gets Z = 0 everywhere instead of a NaN.
struct Koordinaten
{
    int W = 0;
    int H = 0;
    double breite3D = 0;
    double tiefe3D = 0;
    double verhaeltnis = 1;
    int minGrau = 0; ///< darkest level present (0 to 255, or 65535 for 16-bit heights)
    int maxGrau = 0; ///< brightest level present
    bool schwarzDick = true;

    double X3D(int column) const { return (double(column) / double(W - 1)) * breite3D; }
    double Y3D(int row) const { return ((double((H - row) - 1)) / double(H - 1)) * breite3D / verhaeltnis; }
    double Z3D(int gray) const
    {
        const int d = maxGrau - minGrau;
        if (d == 0)
            return 0.0;
        const int diff = schwarzDick ? maxGrau - gray : gray - minGrau;
        return (double(diff) / double(d)) * tiefe3D;
    }
};

/// PixelToKoord: the face of the image block from column x to x + dx and row y to y + 1;
/// corner 0 = (x, y), 1 = (x + dx, y), 2 = (x, y + 1), 3 = (x + dx, y + 1), each at the height
/// of its own pixel.
TReal3DFace PixelToKoord(const Koordinaten &k, const Bild &bild, int x, int y, int dx);

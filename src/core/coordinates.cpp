// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinates.h"

// Maps two columns and two rows, then takes each corner's height from its own pixel, so x + dx and
// y + 1 must lie inside the image.
TReal3DFace PixelToKoord(const CoordinateMapping &k, const Bild &image, int x, int y, int dx)
{
    const double x0 = k.X3D(x), x1 = k.X3D(x + dx);
    const double y0 = k.Y3D(y), y1 = k.Y3D(y + 1);
    return {x0, y0, k.Z3D(ColorToZ(image.pixel(x, y))),          //
            x1, y0, k.Z3D(ColorToZ(image.pixel(x + dx, y))),     //
            x0, y1, k.Z3D(ColorToZ(image.pixel(x, y + 1))),      //
            x1, y1, k.Z3D(ColorToZ(image.pixel(x + dx, y + 1)))};
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "border.h"

namespace {

template <class P>
bool randHat(const Raster<P> &bild, P farbe)
{
    // No pixels, no border to differ. (This also keeps a 0 x H image from being indexed.)
    if (bild.isEmpty())
        return true;
    const int w = bild.width();
    const int h = bild.height();

    // LinieHatFarbe: every pixel of the rectangle (x1, y1)-(x2, y2), corners included, columns
    // in the outer loop; an empty range passes.
    const auto LinieHatFarbe = [&](int x1, int y1, int x2, int y2) {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                if (bild.pixel(x, y) != farbe)
                    return false;
        return true;
    };

    return LinieHatFarbe(0, 0, w - 1, 0)             // top row
           && LinieHatFarbe(0, 0, 0, h - 1)          // left column
           && LinieHatFarbe(0, h - 1, w - 1, h - 1)  // bottom row
           && LinieHatFarbe(w - 1, 0, w - 1, h - 1); // right column
}

template <class P>
void randFuellen(Raster<P> &bild, P farbe)
{
    if (bild.isEmpty())
        return;
    const int w = bild.width();
    const int h = bild.height();
    for (int x = 0; x < w; ++x) {
        bild.setPixel(x, 0, farbe);
        bild.setPixel(x, h - 1, farbe);
    }
    for (int y = 0; y < h; ++y) {
        bild.setPixel(0, y, farbe);
        bild.setPixel(w - 1, y, farbe);
    }
}

} // namespace

bool RandHatFarbe(const Bild &bild, std::uint8_t grau)
{
    return randHat<TColor>(bild, Grau2Color(grau)); // the whole value must match, top byte included
}

void RandFuellen(Bild &bild, std::uint8_t grau) { randFuellen<TColor>(bild, Grau2Color(grau)); }

bool RandHatWert(const Bild16 &bild, std::uint16_t wert) { return randHat(bild, wert); }

void RandFuellen(Bild16 &bild, std::uint16_t wert) { randFuellen(bild, wert); }

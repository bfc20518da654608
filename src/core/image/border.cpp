// SPDX-License-Identifier: GPL-3.0-or-later
#include "border.h"

namespace {

template <class P>
bool randHat(const Raster<P> &image, P farbe)
{
    // No pixels, no border to differ. (This also keeps a 0 x H image from being indexed.)
    if (image.isEmpty())
        return true;
    const int w = image.width();
    const int h = image.height();

    // LinieHatFarbe: every pixel of the rectangle (x1, y1)-(x2, y2), corners included, columns
    // in the outer loop; an empty range passes.
    const auto LinieHatFarbe = [&](int x1, int y1, int x2, int y2) {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                if (image.pixel(x, y) != farbe)
                    return false;
        return true;
    };

    return LinieHatFarbe(0, 0, w - 1, 0)             // top row
           && LinieHatFarbe(0, 0, 0, h - 1)          // left column
           && LinieHatFarbe(0, h - 1, w - 1, h - 1)  // bottom row
           && LinieHatFarbe(w - 1, 0, w - 1, h - 1); // right column
}

template <class P>
void randFuellen(Raster<P> &image, P farbe)
{
    if (image.isEmpty())
        return;
    const int w = image.width();
    const int h = image.height();
    for (int x = 0; x < w; ++x) {
        image.setPixel(x, 0, farbe);
        image.setPixel(x, h - 1, farbe);
    }
    for (int y = 0; y < h; ++y) {
        image.setPixel(0, y, farbe);
        image.setPixel(w - 1, y, farbe);
    }
}

} // namespace

bool RandHatFarbe(const Bild &image, std::uint8_t grau)
{
    return randHat<TColor>(image, Grau2Color(grau)); // the whole value must match, top byte included
}

void fillBorder(Bild &image, std::uint8_t grau) { randFuellen<TColor>(image, Grau2Color(grau)); }

bool borderHasValue(const Bild16 &image, std::uint16_t wert) { return randHat(image, wert); }

void fillBorder(Bild16 &image, std::uint16_t wert) { randFuellen(image, wert); }

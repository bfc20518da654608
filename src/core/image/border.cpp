// SPDX-License-Identifier: GPL-3.0-or-later
#include "border.h"

namespace {

template <class P> bool borderIs(const Raster<P> &image, P colour)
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
                if (image.pixel(x, y) != colour)
                    return false;
        return true;
    };

    return LinieHatFarbe(0, 0, w - 1, 0)             // top row
           && LinieHatFarbe(0, 0, 0, h - 1)          // left column
           && LinieHatFarbe(0, h - 1, w - 1, h - 1)  // bottom row
           && LinieHatFarbe(w - 1, 0, w - 1, h - 1); // right column
}

template <class P> void paintBorder(Raster<P> &image, P colour)
{
    if (image.isEmpty())
        return;
    const int w = image.width();
    const int h = image.height();
    for (int x = 0; x < w; ++x) {
        image.setPixel(x, 0, colour);
        image.setPixel(x, h - 1, colour);
    }
    for (int y = 0; y < h; ++y) {
        image.setPixel(0, y, colour);
        image.setPixel(w - 1, y, colour);
    }
}

} // namespace

bool RandHatFarbe(const Bild &image, std::uint8_t level)
{
    return borderIs<TColor>(image, Grau2Color(level)); // the whole value must match, top byte included
}

void fillBorder(Bild &image, std::uint8_t level)
{
    paintBorder<TColor>(image, Grau2Color(level));
}

bool borderHasValue(const Image16 &image, std::uint16_t value)
{
    return borderIs(image, value);
}

void fillBorder(Image16 &image, std::uint16_t value)
{
    paintBorder(image, value);
}

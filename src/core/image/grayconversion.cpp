// SPDX-License-Identifier: GPL-3.0-or-later
#include "grayconversion.h"

#include <bitset>

const char *imageTypeText(ImageType typ)
{
    switch (typ) {
    case ImageType::Farbig:
        return "Color image";
    case ImageType::SchwarzWeiss:
        return "Black/white";
    case ImageType::Graustufen:
        break;
    }
    return "Grayscale";
}

GrayStatistics BildKonvertieren(Bild &image)
{
    GrayStatistics statistik; // max 0, min 255: the first pixel sets both
    bool farbig = false;
    std::bitset<256> verteilung; // Verteilung: which gray levels occur

    // Top row first, each row from the left: the order the figures have always been taken in.
    for (int y = 0; y < image.height(); ++y) {
        TColor *zeile = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            ColorToRGB(zeile[x], r, g, b);
            std::uint8_t grau = r;
            if (r != g || r != b) {
                farbig = true;
                // Equal weights and the remainder dropped, not a luminance formula: the same
                // picture must give the same relief as it always did.
                grau = std::uint8_t((unsigned(r) + g + b) / 3);
                zeile[x] = Grau2Color(grau);
            }
            if (grau > statistik.maxGrauWert)
                statistik.maxGrauWert = grau;
            if (grau < statistik.minGrauWert)
                statistik.minGrauWert = grau;
            verteilung.set(grau);
        }
    }

    statistik.graustufen = int(verteilung.count());
    if (farbig)
        statistik.typ = ImageType::Farbig;
    else if (statistik.graustufen == 2 && verteilung.test(0) && verteilung.test(255))
        statistik.typ = ImageType::SchwarzWeiss;
    else
        statistik.typ = ImageType::Graustufen;
    return statistik;
}

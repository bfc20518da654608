// SPDX-License-Identifier: GPL-3.0-or-later
#include "grayconversion.h"

#include <bitset>

const char *imageTypeText(ImageType type)
{
    switch (type) {
    case ImageType::Color:
        return "Color image";
    case ImageType::BlackWhite:
        return "Black/white";
    case ImageType::Grayscale:
        break;
    }
    return "Grayscale";
}

GrayStatistics BildKonvertieren(Bild &image, const LoadCancel &cancelled)
{
    GrayStatistics statistics; // max 0, min 255: the first pixel sets both
    bool coloured = false;
    std::bitset<256> levelsSeen; // Verteilung: which gray levels occur

    // Top row first, each row from the left: the order the figures have always been taken in.
    for (int y = 0; y < image.height(); ++y) {
        if (cancelled && (y & 63) == 0 && cancelled())
            throw LoadCancelled();
        TColor *row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            ColorToRGB(row[x], r, g, b);
            std::uint8_t level = r;
            if (r != g || r != b) {
                coloured = true;
                // Equal weights and the remainder dropped, not a luminance formula: the same
                // picture must give the same relief as it always did.
                level = std::uint8_t((unsigned(r) + g + b) / 3);
                row[x] = Grau2Color(level);
            }
            if (level > statistics.maxGray)
                statistics.maxGray = level;
            if (level < statistics.minGray)
                statistics.minGray = level;
            levelsSeen.set(level);
        }
    }

    statistics.levelCount = int(levelsSeen.count());
    if (coloured)
        statistics.type = ImageType::Color;
    else if (statistics.levelCount == 2 && levelsSeen.test(0) && levelsSeen.test(255))
        statistics.type = ImageType::BlackWhite;
    else
        statistics.type = ImageType::Grayscale;
    return statistics;
}

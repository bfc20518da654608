// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loadoptions.h"
#include "raster.h"

#include <cstdint>

/// What kind of picture the loaded file held, judged by its pixels before the conversion.
enum class ImageType {
    Color,      ///< "Color image": at least one pixel had unequal red, green and blue
    BlackWhite, ///< "Black/white": only the gray levels 0 and 255, both present
    Grayscale,  ///< "Grayscale": anything else
};

/// The figures the gray conversion takes from the image.
struct GrayStatistics
{
    std::uint8_t minGray = 255; ///< MinGrauWert: darkest gray level present
    std::uint8_t maxGray = 0;   ///< MaxGrauWert: brightest gray level present
    int levelCount = 0;         ///< Graustufen: number of distinct gray levels (0 for no pixels)
    ImageType type = ImageType::Grayscale;
};

/// The caption of the image type: "Color image", "Black/white" or "Grayscale".
const char *imageTypeText(ImageType type);

/// BildKonvertieren ("convert image"): turns every pixel into a gray level in place, a colour
/// pixel into the truncated mean (R + G + B) / 3, and returns the statistics. Pixels with
/// R = G = B keep their value; the top byte of a gray pixel is kept as it was.
/// An empty image gives min 255, max 0, 0 levels, "Grayscale". `cancelled` is asked every 64
/// rows (a few milliseconds at the size limit) and stops it with LoadCancelled: the converter's
/// Ctrl-C right after a load.
GrayStatistics BildKonvertieren(Bild &image, const LoadCancel &cancelled = {});

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "raster.h"

#include <cstdint>

/// What kind of picture the loaded file held, judged by its pixels before the conversion.
enum class ImageType
{
    Farbig,       ///< "Color image": at least one pixel had unequal red, green and blue
    SchwarzWeiss, ///< "Black/white": only the gray levels 0 and 255, both present
    Graustufen,   ///< "Grayscale": anything else
};

/// The figures the gray conversion takes from the image.
struct GrayStatistics
{
    std::uint8_t minGrauWert = 255; ///< MinGrauWert: darkest gray level present
    std::uint8_t maxGrauWert = 0;   ///< MaxGrauWert: brightest gray level present
    int graustufen = 0;             ///< Graustufen: number of distinct gray levels (0 for no pixels)
    ImageType typ = ImageType::Graustufen;
};

/// The caption of the image type: "Color image", "Black/white" or "Grayscale".
const char *imageTypeText(ImageType typ);

/// BildKonvertieren ("convert image"): turns every pixel into a gray level in place, a colour
/// pixel into the truncated mean (R + G + B) / 3, and returns the statistics. Pixels with
/// R = G = B keep their value; the top byte of a gray pixel is kept as it was.
/// An empty image gives min 255, max 0, 0 levels, "Grayscale".
GrayStatistics BildKonvertieren(Bild &image);

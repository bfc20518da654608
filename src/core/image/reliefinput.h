// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The image of a run and its statistics, for 8-bit gray images and 16-bit heights alike: what
// the image stage hands to the mesh stage.

#include "raster.h"

#include <cstdint>

/// The raster a run reads for a pixel type: Bild (gray colours) for 8-bit images, Image16 for
/// 16-bit heights.
template <class P> struct RunRaster
{
    using Image = Raster<P>;
    using Level = P;
};

template <> struct RunRaster<TColor>
{
    using Image = Bild;
    using Level = std::uint8_t;
};

/// The image and its statistics as the run sees them, for either pixel type. minGray/maxGray
/// are the figures of the load, not recomputed after an edge fill.
template <class P> struct RunInput
{
    const typename RunRaster<P>::Image &image;
    double aspectRatio;                   ///< Verhaeltnis: W / H of the image as loaded
    typename RunRaster<P>::Level minGray; ///< MinGrauWert
    typename RunRaster<P>::Level maxGray; ///< MaxGrauWert
};

/// 8-bit gray images (every image the window loads).
using ReliefInput = RunInput<TColor>;
/// 16-bit heights (the converter's 16-bit PNGs): the same run with 65535 in place of 255.
using ReliefInput16 = RunInput<std::uint16_t>;

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pipeline.h"
#include "raster.h"

#include <cstdint>
#include <string>

/// The light a lithophane lets through: exp(-mu t) of its thickness t.
struct BacklitLight
{
    double attenuation = 0.69; ///< mu per model unit
    double minThickness = 0.8; ///< the thinnest part: shown white
    double maxThickness = 3.0; ///< the thickest part: shown black
};

/// The picture a lithophane shows lit from behind: for every grid node (one per pixel of the
/// run's image), the light through the thickness the mesh of the run has there (the top
/// surface's height over the flat back, the adaptive mesh's deviation included), scaled so that
/// the thinnest part is white (255) and the thickest black (0). The run must be a flat
/// watertight solid (a lithophane's options).
template <class P>
Raster<std::uint8_t> backlitPicture(const RunInput<P> &input, const ReliefOptions &options,
                                    const BacklitLight &light);

/// An 8-bit gray PNG of the picture.
std::string grayPng(const Raster<std::uint8_t> &picture);

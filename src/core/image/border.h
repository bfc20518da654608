// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "raster.h"

#include <cstdint>

/// RandHatFarbe ("edge has colour"): true when every pixel of the image's one-pixel border has
/// exactly the colour Grau2Color(level). The lines are tested top row, left column, bottom row,
/// right column, stopping at the first pixel that differs. An image without pixels passes.
bool RandHatFarbe(const Bild &image, std::uint8_t level);

/// The edge fill: paints the one-pixel border (top and bottom rows, left and right columns)
/// with Grau2Color(level). The statistics of the image are deliberately not recomputed.
void fillBorder(Bild &image, std::uint8_t level);

/// The border test of 16-bit heights: every border value equals `value`.
bool borderHasValue(const Image16 &image, std::uint16_t value);
/// The edge fill of 16-bit heights.
void fillBorder(Image16 &image, std::uint16_t value);

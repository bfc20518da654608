// SPDX-License-Identifier: GPL-3.0-or-later
#include "raster.h"

// Explicit instances of the two rasters the program uses.
template class Raster<TColor>;
template class Raster<std::uint16_t>;

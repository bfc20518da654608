// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <cmath>

double defaultDepth(double width3D, double aspectRatio)
{
    // One fortieth of width plus derived height, cut toward zero, plus one.
    return std::trunc((width3D + width3D / aspectRatio) / 40.0) + 1.0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Werte.h"

#include <cmath>

double standardTiefe(double breite3D, double verhaeltnis)
{
    // One fortieth of width plus derived height, cut toward zero, plus one.
    return std::trunc((breite3D + breite3D / verhaeltnis) / 40.0) + 1.0;
}

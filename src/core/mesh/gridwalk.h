// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "facesink.h"

/// The design's pixel walk, the surface of the relief in grid space: walks the image row by row
/// from the top, quads left to right, drops quads touching white when "Ignore white pixel" is
/// on, merges level runs with "Optimisation" (ViereckAusgeben), and hands every face
/// (IntegerFlaecheAusgeben, PixelToKoord) to the sink. progress (may be empty) is asked after
/// every row. Errors thrown by the sink propagate. No closure: the cube or the solid is the
/// pipeline's choice (pipeline.h). Instantiated for ReliefInput and ReliefInput16.
template <class P>
ReliefResult walkRelief(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                        const RowProgress &progress = {});

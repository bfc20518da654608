// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "facesink.h"

/// The enclosing cube, the closure of "Cube" without the watertight solid: bottom plate, four
/// outer walls, four rim strips around the relief and, where the relief's border lies at the far
/// end of the depth range, four inner walls. RealFlaecheAusgeben hands its 9 or 13 faces to the
/// sink; returns their number. Instantiated for ReliefInput and ReliefInput16.
template <class P> int emitCubeFaces(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink);

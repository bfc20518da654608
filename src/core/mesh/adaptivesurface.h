// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The adaptive mesh as the surface of a relief in grid space: the image's levels (with "Ignore
// white pixel" the quads touching white left out, or for the watertight solid white laid down to
// the floor level as the solid does it) meshed to the bound of options.maxDeviation, then handed
// to a sink with the same coordinate tables as the pixel walk. The closure (cube or solid) is the
// pipeline's choice (pipeline.h). Each operation is instantiated for ReliefInput and
// ReliefInput16.

#include "adaptivemesh.h"
#include "facesink.h"

/// The bound in levels for a bound in the model unit: maxDeviation / (depth / (max - min)),
/// a hair larger so that a bound of exactly k gray steps lets nodes k levels away stay.
double boundInLevels(const ReliefOptions &options, int minLevel, int maxLevel);

/// Meshes the relief; progress gets the finished share as rows of H - 1. A cancel gives a mesh
/// with `cancelled` set.
template <class P>
AdaptiveMesh meshRelief(const RunInput<P> &input, const ReliefOptions &options, const RowProgress &progress);

/// Hands the mesh's triangles to the sink, at the coordinates of the pixel walk. progress is
/// asked every kPiecesPerAsk triangles and after the last (askShare, facesink.h); a cancel ends
/// the run there with `cancelled` set.
template <class P>
ReliefResult emitAdaptiveSurface(const RunInput<P> &input, const ReliefOptions &options,
                                 const AdaptiveMesh &mesh, FaceSink &sink, const RowProgress &progress = {});

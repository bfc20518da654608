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

/// Calls f(const MeshCorner (&)[3]) for each of the mesh's triangles in order, and asks the
/// progress after every kPiecesPerAsk of them and after the last, as the finished share of
/// rowsTotal rows (askShare). False when the progress cancelled.
template <class F>
bool walkTriangles(const AdaptiveMesh &mesh, const RowProgress &progress, int rowsTotal, F &&f)
{
    const std::size_t total = mesh.triangleCount();
    std::size_t done = 0;
    const bool finished = mesh.forEachTriangle([&](const MeshCorner(&c)[3]) {
        f(c);
        ++done;
        return (done % kPiecesPerAsk != 0 && done != total) || askShare(progress, done, total, rowsTotal);
    });
    if (!finished)
        return false;
    // an empty mesh asks once, as a batch of none
    return total != 0 || askShare(progress, 0, 0, rowsTotal);
}

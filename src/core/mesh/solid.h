// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "adaptivemesh.h"
#include "facesink.h"

#include <functional>
#include <string>

/// The watertight solid ("dicht"): the relief, the walls around it and a base form one closed
/// 2-manifold mesh, which slicers for 3D printing accept as it is.
///
/// - The relief covers every pixel quad. With "Optimisation" a run of level quads becomes one
///   flat piece, triangulated between the corner points its neighbours in the rows above and
///   below need, so no edge ends in the middle of another (no T-junctions).
/// - With "Ignore white pixel" pure white pixels are not left out (that would open holes):
///   they are laid down to Z = 0, the floor of the relief's depth range.
/// - With "Cube" the rim lies at its level (T sunk, 0 embossed) around the relief, R wide; the
///   gap between the relief's border and the rim is closed by walls wherever the border leaves
///   the rim level, so any border works. The block's floor lies at T - G (sunk) or -G
///   (embossed). Without "Cube" the relief stands on a plain base plate with its floor at -G.
/// - Every triangle runs counter-clockwise seen from outside; shared corners are computed once,
///   so they are the same doubles (and the same text) wherever they occur.
///
/// Faces that are whole pixel quads go to the sink as faces (two triangles in STL, one patch in
/// IGES); the others as triangles. Both come through FaceSink::addOnGrid / addTriangleOnGrid
/// with their corners' grid positions: the relief's corners are grid nodes, the rim's, walls'
/// and floor's are not.
///
/// Each operation here is instantiated for ReliefInput and ReliefInput16.
template <class P>
ReliefResult generateSolid(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                           const RowProgress &progress = {});

/// The same solid around an adaptive relief mesh (meshRelief with these options): the mesh's
/// triangles, walls between its border vertices and the rim level, rim strips and base, so the
/// walls are as coarse as the mesh's border. Every edge is shared by exactly two triangles.
/// progress is asked every kPiecesPerAsk of the mesh's triangles and after the last (askShare,
/// facesink.h); a cancel ends the run there, without walls.
template <class P>
ReliefResult adaptiveSolid(const RunInput<P> &input, const ReliefOptions &options, const AdaptiveMesh &mesh,
                           FaceSink &sink, const RowProgress &progress = {});

/// Where the solid's flat parts lie, in model units: the relief covers [0, B] x [0, Hr]; the rim
/// (R wide, R = 0 without a cube) lies at Zr around it, the floor at Zb (always below 0, the
/// floor of the relief's depth range). The writers of exact surfaces build on the same figures.
struct SolidFrame
{
    double B = 0, Hr = 0, R = 0, Zr = 0, Zb = 0;
};
SolidFrame solidFrame(const ReliefOptions &options, double aspectRatio);

/// Throws TalvorinError when these settings cannot give a solid: an image without pixel quads.
template <class P> void checkSolid(const RunInput<P> &input, const ReliefOptions &options);

/// How a text format prints a number, and what it does when two different values of the solid
/// print alike (`what`: "X positions", "Y positions" or "heights"); the latter must throw.
using NumberText = std::function<std::string(double)>;
using TextClash = std::function<void(const std::string &text, const char *what)>;

/// Calls `refuse` when `text` would print two different corner coordinates or heights of the
/// solid alike, which would pinch the written mesh.
template <class P>
void checkSolidText(const RunInput<P> &input, const ReliefOptions &options, const NumberText &text,
                    const TextClash &refuse);

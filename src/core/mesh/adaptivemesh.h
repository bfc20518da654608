// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The adaptive mesh: far fewer triangles than the pixel grid, with a guaranteed bound on how far
// the surface may leave any grid node's height.
//
// Greedy insertion into a Delaunay triangulation of grid nodes: every triangle knows its worst
// node, a heap hands out the worst triangle, its worst node becomes a vertex, edge flips restore
// the Delaunay condition and the changed triangles are scanned again. Heights are integer levels
// on an integer grid, so "this node is further from the plane than the bound" is decided exactly
// (the error times twice the triangle's area is an integer); there are no ties lost to rounding
// and a bound of 0 gives exactly the lossless mesh. Afterwards every vertex the bound no longer
// needs is taken out again (its hole triangulated anew and checked node by node).
//
// A grid larger than one tile is meshed in tiles on all cores: the lines between tiles are
// simplified to the bound first, each tile makes those nodes vertices and keeps them, so the
// tiles meet without cracks; they are joined in their order, so the mesh never depends on
// timing. Small tiles keep the work in the cache and the large first triangles from being
// scanned over the whole image again and again.
//
// Left-out quads ("Ignore white pixel"): every node where kept and left-out quads meet is made a
// vertex. A unit edge between two grid nodes is an edge of every Delaunay triangulation that has
// both nodes (the circle on it as diameter holds no other grid node), so then the outline of the
// kept quads is made of triangle edges, every triangle lies wholly inside or wholly outside, and
// the outside ones are dropped. The removal pass keeps it so: it only takes out vertices whose
// triangles are all kept, and fills their holes inside them.

#include "growarray.h"

#include <cstdint>
#include <functional>

/// The grid of node heights: width x height nodes, row by row from the top, as 8- or 16-bit
/// levels (exactly one of the two pointers is set).
struct HeightGrid
{
    int width = 0;
    int height = 0;
    const std::uint8_t *levels8 = nullptr;
    const std::uint16_t *levels16 = nullptr;
    /// (width - 1) x (height - 1) quads, row by row; nonzero = the quad is part of the relief.
    /// Null: every quad is.
    const std::uint8_t *keptQuads = nullptr;
    /// Nodes along the side of a tile: a grid larger than one tile is meshed tile by tile, on
    /// all cores, with the lines between tiles simplified to the same bound first. 0: 129.
    int tileSide = 0;
    /// The first and the last column are one line of the object (a relief wrapped around a
    /// cylinder): both get the same vertices, the nodes the line needs to keep the bound, and
    /// nothing else, so that the two borders can be joined edge for edge. The caller gives both
    /// columns the same levels.
    bool wrapColumns = false;
};

/// The result: vertices as grid positions and triangles as vertex indices.
struct AdaptiveMesh
{
    GrowArray<std::int32_t> points;    ///< column, row of each vertex
    GrowArray<std::int32_t> triangles; ///< three vertex indices per triangle
    bool cancelled = false;

    std::size_t triangleCount() const { return triangles.size() / 3; }
};

/// Asked now and then with the share of the relief's area that is finished (0 to 1); returns
/// false to cancel.
using MeshProgress = std::function<bool(double fraction)>;

/// Meshes the grid so that at every node of a kept quad the surface's height differs from the
/// node's level by at most maxErrorLevels (0: lossless). The triangles cover exactly the kept
/// quads, without gaps or overlaps; their corners run clockwise in (column, row), which is
/// counter-clockwise seen from above in the model, where rows run downwards in Y.
/// An image narrower or lower than 2 nodes gives no triangles.
AdaptiveMesh buildAdaptiveMesh(const HeightGrid &grid, double maxErrorLevels,
                               const MeshProgress &progress = {});

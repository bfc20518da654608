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

#include <cstdint>
#include <functional>
#include <vector>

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

/// One corner of a triangle: a grid node.
struct MeshCorner
{
    int x = 0, y = 0;
};

/// The result, tile by tile in the tiles' order. A corner is kept as its node's place within
/// its tile, in two bytes (a byte for the row, one for the column) where the tile is at most 256
/// nodes on a side (every tile the mesher makes unless told a larger side): a mesh of noise, which keeps
/// nearly every node and so two triangles per pixel, needs 12 bytes per pixel, a third of a table of vertices
/// plus triangles of vertex indices. Tiles meet in the same nodes, so a corner's position is also its
/// identity.
struct AdaptiveMesh
{
    struct Piece
    {
        int x0 = 0, y0 = 0, width = 0;        ///< the tile's first node and its width in nodes
        std::vector<std::uint16_t> corners16; ///< three per triangle: row * 256 + column
        std::vector<std::uint32_t> corners32; ///< row * width + column, for a larger tile

        std::size_t triangleCount() const { return (corners16.size() + corners32.size()) / 3; }
        MeshCorner corner(std::size_t i) const
        {
            if (corners32.empty())
                return {x0 + (corners16[i] & 0xFF), y0 + (corners16[i] >> 8)};
            return {x0 + int(corners32[i] % std::uint32_t(width)),
                    y0 + int(corners32[i] / std::uint32_t(width))};
        }
    };
    std::vector<Piece> pieces;
    bool cancelled = false;

    std::size_t triangleCount() const
    {
        std::size_t n = 0;
        for (const Piece &p : pieces)
            n += p.triangleCount();
        return n;
    }
    /// Calls f(const MeshCorner (&)[3]) for every triangle in order, until f returns false;
    /// false when it did.
    template <class F> bool forEachTriangle(F &&f) const
    {
        for (const Piece &p : pieces)
            for (std::size_t i = 0, n = 3 * p.triangleCount(); i < n; i += 3) {
                const MeshCorner c[3] = {p.corner(i), p.corner(i + 1), p.corner(i + 2)};
                if (!f(c))
                    return false;
            }
        return true;
    }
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

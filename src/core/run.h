// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The types every part of a generation run shares: what goes in (the image and its statistics),
// where the faces go (a FaceSink), how progress is reported, and what comes out. The relief
// walk, the watertight solid, the file writers and the preview all include this header and
// nothing of each other.

#include "options.h"
#include "raster.h"

#include <array>
#include <cstdint>
#include <functional>
#include <type_traits>

/// A triangle: the X, Y, Z of three corners, corner k at elements 3k, 3k + 1, 3k + 2.
using Triangle = std::array<double, 9>;

/// A triangle as a face whose corners 2 and 3 coincide, which a bilinear patch and the preview
/// draw as the triangle.
inline TReal3DFace triangleAsFace(const Triangle &t)
{
    return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[6], t[7], t[8]};
}

/// Where a corner lies in the image's grid, when it is a grid node: the column and row of the
/// pixel whose height it carries. Corners of the cube, the solid's rim, walls and floor are
/// not on the grid: column = row = -1.
struct GridNode
{
    int column = -1;
    int row = -1;
    constexpr bool onGrid() const { return column >= 0; }
};
/// The grid positions of a face's four corners, in the face's corner order.
using FaceNodes = std::array<GridNode, 4>;
/// The grid positions of a triangle's three corners.
using TriangleNodes = std::array<GridNode, 3>;

/// Receives the faces of a generation run one at a time, in output order. The run hands every
/// piece over through addOnGrid() / addTriangleOnGrid() with its corners' grid positions; a
/// sink that has no use for them overrides add() (and addTriangle()) only.
class FaceSink
{
public:
    virtual ~FaceSink() = default;
    /// Takes one face; may throw TalvorinError (a write error), which ends the run.
    virtual void add(const TReal3DFace &face) = 0;
    /// Takes one triangle (the watertight solid has some): three corners X, Y, Z, counter-
    /// clockwise seen from outside. By default it goes on as a face (triangleAsFace).
    virtual void addTriangle(const Triangle &t) { add(triangleAsFace(t)); }
    /// The face with its corners' grid positions; by default the positions are dropped.
    virtual void addOnGrid(const TReal3DFace &face, const FaceNodes &) { add(face); }
    /// The triangle with its corners' grid positions; by default the positions are dropped.
    virtual void addTriangleOnGrid(const Triangle &t, const TriangleNodes &) { addTriangle(t); }
};

/// Called after every image row with the rows done and the rows in all (H - 1); returns
/// false to cancel the run after that row.
using RowProgress = std::function<bool(int rowsDone, int rowsTotal)>;

/// The raster a run reads for a pixel type: Bild (gray colours) for 8-bit images, Bild16 for
/// 16-bit heights.
template <class P>
struct RunRaster
{
    using Image = Raster<P>;
    using Level = P;
};

template <>
struct RunRaster<TColor>
{
    using Image = Bild;
    using Level = std::uint8_t;
};

/// The image and its statistics as the run sees them, for either pixel type. minGray/maxGray
/// are the figures of the load, not recomputed after an edge fill.
template <class P>
struct RunInput
{
    const typename RunRaster<P>::Image &image;
    double aspectRatio;                  ///< Verhaeltnis: W / H of the image as loaded
    typename RunRaster<P>::Level minGray; ///< MinGrauWert
    typename RunRaster<P>::Level maxGray; ///< MaxGrauWert
};

/// 8-bit gray images (every image the window loads).
using ReliefInput = RunInput<TColor>;
/// 16-bit heights (the converter's 16-bit PNGs): the same run with 65535 in place of 255.
using ReliefInput16 = RunInput<std::uint16_t>;

struct ReliefResult
{
    int faces = 0;       ///< IGESFlaechenZaehler: faces handed to the sink, cube included
    long long triangles = 0; ///< the same as STL triangles: two per face, one per single triangle
    bool cancelled = false; ///< the run was cancelled after a row; no cube faces were emitted
};

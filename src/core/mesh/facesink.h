// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The types every part of a generation run shares: where the faces go (a FaceSink), how
// progress is reported, and what comes out. The surfaces, the closures, the file writers and
// the preview all include this header.

#include "options.h"
#include "reliefinput.h"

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

/// Receives the faces of a generation run one at a time, in output order.
class FaceSink
{
public:
    virtual ~FaceSink() = default;
    /// Takes one face; may throw TalvorinError (a write error), which ends the run.
    virtual void add(const TReal3DFace &face) = 0;
    /// Takes one triangle (the watertight solid has some): three corners X, Y, Z, counter-
    /// clockwise seen from outside. By default it goes on as a face (triangleAsFace).
    virtual void addTriangle(const Triangle &t) { add(triangleAsFace(t)); }
    /// True when the sink carries the corners of a curved placement (options.h, Bending) onto
    /// the curve itself: it then gets them flat, at their grid positions (bend.h).
    virtual bool bendsCorners() const { return false; }
};

/// Called after every image row with the rows done and the rows in all (H - 1); returns
/// false to cancel the run after that row.
using RowProgress = std::function<bool(int rowsDone, int rowsTotal)>;

/// Surfaces whose pieces do not come row by row (the adaptive mesh's triangles span many rows)
/// ask the progress every kPiecesPerAsk pieces and after the last one, with the share handed on
/// so far as rows: a cancel ends them within that many pieces. One call per 16384 triangles
/// costs nothing measurable against formatting them.
constexpr std::size_t kPiecesPerAsk = std::size_t(1) << 14;

/// Asks `progress` (true when there is none) with `done` of `total` pieces as rows of rowsTotal.
inline bool askShare(const RowProgress &progress, std::size_t done, std::size_t total, int rowsTotal)
{
    if (!progress)
        return true;
    const int rows = total == 0 ? rowsTotal : int(double(done) / double(total) * double(rowsTotal));
    return progress(rows, rowsTotal);
}

struct ReliefResult
{
    int faces = 0;           ///< IGESFlaechenZaehler: faces handed to the sink, cube included
    long long triangles = 0; ///< the same as STL triangles: two per face, one per single triangle
    bool cancelled = false;  ///< the run was cancelled after a row; no cube faces were emitted
    /// For a watertight solid made with Optimisation or the adaptive mesh: the faces and the
    /// triangles the same solid has on the full grid, which the status text compares with
    /// (walls and floor counted on both sides). -1 when not counted.
    long long gridFaces = -1;
    long long gridTriangles = -1;
    /// The smooth STEP surface fitted to the max. deviation: the pixel columns and rows its
    /// nodes lie on. 0 when not fitted.
    int surfaceColumns = 0, surfaceRows = 0;
};

/// The result of a run cancelled before its first face.
inline ReliefResult cancelledRun()
{
    ReliefResult r;
    r.cancelled = true;
    return r;
}

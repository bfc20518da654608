// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "raster.h"
#include "options.h"

#include <array>
#include <cstdint>
#include <functional>

/// A triangle as a face whose corners 2 and 3 coincide, which a bilinear patch and the preview
/// draw as the triangle.
inline TReal3DFace triangleAsFace(const std::array<double, 9> &t)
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
    virtual void addTriangle(const std::array<double, 9> &t) { add(triangleAsFace(t)); }
};

/// Called after every image row with the rows done and the rows in all (H - 1); returns
/// false to cancel the run after that row.
using RowProgress = std::function<bool(int rowsDone, int rowsTotal)>;

/// The image and its statistics as the run sees them. minGray/maxGray are the figures of the
/// load, not recomputed after an edge fill.
struct ReliefInput
{
    const Bild &image;
    double aspectRatio;   ///< Verhaeltnis: W / H of the image as loaded
    std::uint8_t minGray; ///< MinGrauWert
    std::uint8_t maxGray; ///< MaxGrauWert
};

/// 16-bit heights (the converter's 16-bit PNGs): the same run with 65535 in place of 255.
struct ReliefInput16
{
    const Bild16 &image;
    double aspectRatio;
    std::uint16_t minGray;
    std::uint16_t maxGray;
};

struct ReliefResult
{
    int faces = 0;       ///< IGESFlaechenZaehler: faces handed to the sink, cube included
    long long triangles = 0; ///< the same as STL triangles: two per face, one per single triangle
    bool cancelled = false; ///< the run was cancelled after a row; no cube faces were emitted
};

/// BildAuslesen ("read out the image"): walks the image row by row from the top, quads left to
/// right, drops quads touching white when "Ignore white pixel" is on, merges level runs with
/// "Optimisation", and hands every face to the sink; with "Cube" on the 9 or 13 faces of the
/// enclosing block follow. progress (may be empty) is asked after every row. Errors thrown by
/// the sink propagate. With options.solid the watertight solid of solid.h is made instead.
ReliefResult BildAuslesen(const ReliefInput &input, const ReliefOptions &options, FaceSink &sink,
                            const RowProgress &progress = {});

ReliefResult BildAuslesen(const ReliefInput16 &input, const ReliefOptions &options, FaceSink &sink,
                            const RowProgress &progress = {});

/// The faces of the enclosing cube that follow the relief with "Cube" on and no solid: 9, or 13
/// with the inner walls. Returns their number.
int emitCubeFaces(const ReliefInput &input, const ReliefOptions &options, FaceSink &sink);
int emitCubeFaces(const ReliefInput16 &input, const ReliefOptions &options, FaceSink &sink);

/// The number of faces a run with these inputs emits, without formatting anything; the IGES
/// writer uses it to lay out its sections before the first face arrives.
long long countFaces(const ReliefInput &input, const ReliefOptions &options);
long long countFaces(const ReliefInput16 &input, const ReliefOptions &options);

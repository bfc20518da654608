// SPDX-License-Identifier: GPL-3.0-or-later
#include "adaptivesurface.h"

#include "rastertraits.h"

#include <algorithm>
#include <type_traits>
#include <vector>

// Turns a relief image into triangles in two steps that share nothing but the AdaptiveMesh.
// meshRelief prepares integer levels and a mask of kept quads, converts the permitted deviation
// into levels and has the mesher choose the nodes. emitAdaptiveSurface then looks up coordinates
// for those nodes and hands the triangles to the sink. The mesh holds only grid positions, so the
// second step needs the same image as the first.
double boundInLevels(const ReliefOptions &options, int minLevel, int maxLevel)
{
    const double steps = double(maxLevel - minLevel);
    // The negated comparisons also catch NaN. All these cases, a flat image included, fall back to
    // 0, the lossless mesh, and a zero Tiefe3D never reaches the division.
    if (!(options.maxDeviation > 0) || steps <= 0 || !(options.values.Tiefe3D > 0))
        return 0;
    // With maxDeviation 0.1, Tiefe3D 2 and 200 steps this gives 10 levels. The last factor lifts
    // it by a hair, so that rounding cannot leave it just under 10 and reject a node exactly 10
    // levels off.
    return options.maxDeviation * steps / options.values.Tiefe3D * (1 + 1e-9);
}

namespace {

template <class Pixel>
AdaptiveMesh mesh(const RunInput<Pixel> &in, const ReliefOptions &o, const RowProgress &progress)
{
    using Traits = RasterTraits<Pixel>;
    using Level = std::conditional_t<Traits::levels == 256, std::uint8_t, std::uint16_t>;
    const auto &image = in.image;
    const int W = image.width(), H = image.height();
    if (W < 2 || H < 2)
        return {};
    // The solid lays white down to the level whose Z is 0, as its pixel walk does.
    const bool whiteToFloor = o.solid && o.ignoreWhite;
    const Level floorLevel = Level(o.darkHigh ? in.maxGray : in.minGray);
    const bool leaveOut = o.ignoreWhite && !o.solid;

    // 16-bit heights are the levels already (rows follow each other without a gap): meshed where
    // they are, unless white is to be laid down, which saves two bytes a pixel on the largest
    // grids. 8-bit colours are four bytes a pixel, of which the mesher reads one.
    std::vector<Level> levels;
    const Level *z = nullptr;
    if constexpr (std::is_same_v<Pixel, Level>)
        if (!whiteToFloor)
            z = image.row(0);
    if (!z) {
        levels.resize(std::size_t(W) * std::size_t(H));
        for (int y = 0; y < H; ++y) {
            const auto *row = image.row(y);
            Level *out = levels.data() + std::size_t(y) * std::size_t(W);
            for (int x = 0; x < W; ++x)
                out[x] = (whiteToFloor && row[x] == Traits::white) ? floorLevel : Level(pixelLevel(row[x]));
        }
        z = levels.data();
    }
    std::vector<std::uint8_t> kept;
    if (leaveOut) {
        kept.resize(std::size_t(W - 1) * std::size_t(H - 1));
        for (int y = 0; y + 1 < H; ++y) {
            const auto *a = image.row(y), *b = image.row(y + 1);
            std::uint8_t *k = kept.data() + std::size_t(y) * std::size_t(W - 1);
            // One white corner is enough to drop a quad: in a 3 x 3 image a white centre pixel
            // removes all four.
            for (int x = 0; x + 1 < W; ++x)
                k[x] = !(a[x] == Traits::white || a[x + 1] == Traits::white || b[x] == Traits::white ||
                         b[x + 1] == Traits::white);
        }
    }
    // The grid only borrows its arrays, so levels and kept must live until buildAdaptiveMesh
    // returns; the mesh it gives back keeps its own corners.
    HeightGrid g;
    g.width = W;
    g.height = H;
    if constexpr (sizeof(Level) == 1)
        g.levels8 = z;
    else
        g.levels16 = z;
    g.keptQuads = leaveOut ? kept.data() : nullptr;
    g.wrapColumns = o.bending.shape == Bending::Shape::Cylinder;
    MeshProgress meshProgress;
    // Turns the share into whole rows, rounded down: with H = 101, 0.5 reports row 50 of 100.
    // Without a callback meshProgress stays empty.
    if (progress)
        meshProgress = [&](double f) { return progress(int(f * (H - 1)), H - 1); };
    return buildAdaptiveMesh(g, boundInLevels(o, in.minGray, in.maxGray), meshProgress);
}

template <class Pixel>
ReliefResult emit(const RunInput<Pixel> &in, const ReliefOptions &o, const AdaptiveMesh &m, FaceSink &sink,
                  const RowProgress &progress)
{
    using Traits = RasterTraits<Pixel>;
    const CoordinateTables t(coordinatesOf(in, o), Traits::levels);
    const auto &image = in.image;
    // An empty image gives 0 rows, not -1.
    const int rows = std::max(image.height() - 1, 0);
    ReliefResult result;
    // In batches of kPiecesPerAsk triangles, each followed by a question.
    const bool finished = walkTriangles(m, progress, rows, [&](const MeshCorner(&c)[3]) {
        Triangle tri;
        // Corner k fills places 3k to 3k + 2. Column, row and pixel level serve directly as
        // indices into the tables.
        for (std::size_t k = 0; k < 3; ++k) {
            const int x = c[k].x, y = c[k].y;
            tri[3 * k] = t.X[std::size_t(x)];
            tri[3 * k + 1] = t.Y[std::size_t(y)];
            tri[3 * k + 2] = t.Z[std::size_t(pixelLevel(image.row(y)[x]))];
        }
        sink.addTriangle(tri);
        ++result.faces;
    });
    // After a cancel, faces still counts the triangles already passed to the sink.
    result.cancelled = !finished;
    return result;
}

} // namespace

template <class P>
AdaptiveMesh meshRelief(const RunInput<P> &input, const ReliefOptions &options, const RowProgress &progress)
{
    return mesh(input, options, progress);
}

template <class P>
ReliefResult emitAdaptiveSurface(const RunInput<P> &input, const ReliefOptions &options,
                                 const AdaptiveMesh &mesh, FaceSink &sink, const RowProgress &progress)
{
    return emit(input, options, mesh, sink, progress);
}

// The template bodies are visible only here, so other sources can link just these instantiations;
// a further pixel type needs its own pair.
template AdaptiveMesh meshRelief(const ReliefInput &, const ReliefOptions &, const RowProgress &);
template AdaptiveMesh meshRelief(const ReliefInput16 &, const ReliefOptions &, const RowProgress &);
template ReliefResult emitAdaptiveSurface(const ReliefInput &, const ReliefOptions &, const AdaptiveMesh &,
                                          FaceSink &, const RowProgress &);
template ReliefResult emitAdaptiveSurface(const ReliefInput16 &, const ReliefOptions &, const AdaptiveMesh &,
                                          FaceSink &, const RowProgress &);

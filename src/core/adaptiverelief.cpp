// SPDX-License-Identifier: GPL-3.0-or-later
#include "adaptiverelief.h"

#include "rastertraits.h"
#include "solid.h"

#include <vector>

// Builds a triangle mesh over a gray raster within a height tolerance, then counts or emits its
// faces. meshRelief copies the pixels to a level grid for the mesher; the mesh it returns goes to
// countAdaptiveFaces and emitAdaptiveRelief. Heights are read again from the image, so all steps
// need the same input and options. The 8-bit and 16-bit overloads share one template each.
double boundInLevels(const ReliefOptions &options, int minLevel, int maxLevel)
{
    const double steps = double(maxLevel - minLevel);
    // Written as !(x > 0) so that NaN also ends in a bound of 0.
    if (!(options.maxDeviation > 0) || steps <= 0 || !(options.values.Tiefe3D > 0))
        return 0;
    // A deviation of 0.1 at depth 5 over levels 0 to 255 gives 0.1 * 255 / 5 = 5.1 levels. The
    // tiny factor keeps rounding from rejecting a deviation that sits exactly on the limit.
    return options.maxDeviation * steps / options.values.Tiefe3D * (1 + 1e-9);
}

namespace {

template <class In>
AdaptiveMesh mesh(const In &in, const ReliefOptions &o, const RowProgress &progress)
{
    using Art = RasterTraits<In>;
    using Level = std::conditional_t<Art::stufen == 256, std::uint8_t, std::uint16_t>;
    const auto &bild = in.image;
    const int W = bild.width(), H = bild.height();
    // Without two pixels in each direction there is no quad to mesh.
    if (W < 2 || H < 2)
        return {};
    // The solid lays white down to the level whose Z is 0, as its pixel walk does.
    const bool whiteToFloor = o.solid && o.ignoreWhite;
    const Level floorLevel = Level(o.darkHigh ? in.maxGray : in.minGray);
    // White is either lowered to the floor or left out, never both, because the two flags need
    // opposite values of solid.
    const bool leaveOut = o.ignoreWhite && !o.solid;

    std::vector<Level> levels(std::size_t(W) * std::size_t(H));
    for (int y = 0; y < H; ++y) {
        const auto *row = bild.row(y);
        Level *out = levels.data() + std::size_t(y) * std::size_t(W);
        for (int x = 0; x < W; ++x)
            out[x] = (whiteToFloor && row[x] == Art::weiss) ? floorLevel : Level(Art::stufe(row[x]));
    }
    std::vector<std::uint8_t> kept;
    if (leaveOut) {
        // One entry per quad between four neighbouring pixels, and a single white corner drops it.
        // In a 4 x 3 image there are 6 quads, and a white pixel at (1, 1) removes 4 of them.
        kept.resize(std::size_t(W - 1) * std::size_t(H - 1));
        for (int y = 0; y + 1 < H; ++y) {
            const auto *a = bild.row(y), *b = bild.row(y + 1);
            std::uint8_t *k = kept.data() + std::size_t(y) * std::size_t(W - 1);
            for (int x = 0; x + 1 < W; ++x)
                k[x] = !(a[x] == Art::weiss || a[x + 1] == Art::weiss || b[x] == Art::weiss || b[x + 1] == Art::weiss);
        }
    }
    // The grid only borrows pointers into levels and kept, so both vectors must stay alive and
    // unresized until the mesher is done.
    HeightGrid g;
    g.width = W;
    g.height = H;
    if constexpr (sizeof(Level) == 1)
        g.levels8 = levels.data();
    else
        g.levels16 = levels.data();
    g.keptQuads = leaveOut ? kept.data() : nullptr;
    MeshProgress meshProgress;
    // Converts the mesher's fraction to rows: with H = 101, 0.5 reports row 50 of 100. Without a
    // callback meshProgress stays empty.
    if (progress)
        meshProgress = [&](double f) { return progress(int(f * (H - 1)), H - 1); };
    return buildAdaptiveMesh(g, boundInLevels(o, in.minGray, in.maxGray), meshProgress);
}

template <class In>
ReliefResult emit(const In &in, const ReliefOptions &o, const AdaptiveMesh &m, FaceSink &sink)
{
    if (o.solid)
        return adaptiveSolid(in, o, m, sink);
    using Art = RasterTraits<In>;
    const CoordinateTables t(coordinatesOf(in, o), Art::stufen);
    const auto &bild = in.image;
    ReliefResult result;
    const auto &p = m.points;
    for (std::size_t i = 0; i < m.triangles.size(); i += 3) {
        std::array<double, 9> tri;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto v = std::size_t(m.triangles[i + k]);
            // Points are stored as x, y pairs, so vertex 7 is at p[14] and p[15].
            const int x = p[2 * v], y = p[2 * v + 1];
            tri[3 * k] = t.X[std::size_t(x)];
            tri[3 * k + 1] = t.Y[std::size_t(y)];
            // The image's own level matches the meshed one here, since white is replaced only for
            // solids.
            tri[3 * k + 2] = t.Z[std::size_t(Art::stufe(bild.row(y)[x]))];
        }
        sink.addTriangle(tri);
        ++result.faces;
    }
    if (o.cube)
        result.faces += emitCubeFaces(in, o, sink);
    return result;
}

template <class In>
long long count(const In &in, const ReliefOptions &o, const AdaptiveMesh &m)
{
    if (o.solid)
        return countAdaptiveSolid(in, o, m);
    // A sink that discards faces, so emitCubeFaces can run just for the number it returns.
    class Null : public FaceSink
    {
    public:
        void add(const TReal3DFace &) override {}
    } none;
    return (long long)m.triangleCount() + (o.cube ? emitCubeFaces(in, o, none) : 0);
}

} // namespace

AdaptiveMesh meshRelief(const ReliefInput &input, const ReliefOptions &options, const RowProgress &progress)
{
    return mesh(input, options, progress);
}

AdaptiveMesh meshRelief(const ReliefInput16 &input, const ReliefOptions &options, const RowProgress &progress)
{
    return mesh(input, options, progress);
}

// The mesh's points index the image rows and tables unchecked, so it must come from an image of
// this size.
ReliefResult emitAdaptiveRelief(const ReliefInput &input, const ReliefOptions &options, const AdaptiveMesh &mesh,
                                  FaceSink &sink)
{
    return emit(input, options, mesh, sink);
}

ReliefResult emitAdaptiveRelief(const ReliefInput16 &input, const ReliefOptions &options, const AdaptiveMesh &mesh,
                                  FaceSink &sink)
{
    return emit(input, options, mesh, sink);
}

long long countAdaptiveFaces(const ReliefInput &input, const ReliefOptions &options, const AdaptiveMesh &mesh)
{
    return count(input, options, mesh);
}

// Pass the options used for emitting, as solid and cube change the count.
long long countAdaptiveFaces(const ReliefInput16 &input, const ReliefOptions &options, const AdaptiveMesh &mesh)
{
    return count(input, options, mesh);
}

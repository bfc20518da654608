// SPDX-License-Identifier: GPL-3.0-or-later
#include "adaptiverelief.h"

#include "rasterart.h"
#include "solid.h"

#include <vector>

double boundInLevels(const ReliefOptions &options, int minLevel, int maxLevel)
{
    const double steps = double(maxLevel - minLevel);
    if (!(options.maxDeviation > 0) || steps <= 0 || !(options.werte.Tiefe3D > 0))
        return 0;
    return options.maxDeviation * steps / options.werte.Tiefe3D * (1 + 1e-9);
}

namespace {

template <class In>
AdaptiveMesh mesh(const In &in, const ReliefOptions &o, const RowProgress &progress)
{
    using Art = RasterArt<In>;
    using Level = std::conditional_t<Art::stufen == 256, std::uint8_t, std::uint16_t>;
    const auto &bild = in.bild;
    const int W = bild.width(), H = bild.height();
    if (W < 2 || H < 2)
        return {};
    // The solid lays white down to the level whose Z is 0, as its pixel walk does.
    const bool whiteToFloor = o.dicht && o.transparent;
    const Level floorLevel = Level(o.schwarzDick ? in.maxGrau : in.minGrau);
    const bool leaveOut = o.transparent && !o.dicht;

    std::vector<Level> levels(std::size_t(W) * std::size_t(H));
    for (int y = 0; y < H; ++y) {
        const auto *row = bild.row(y);
        Level *out = levels.data() + std::size_t(y) * std::size_t(W);
        for (int x = 0; x < W; ++x)
            out[x] = (whiteToFloor && row[x] == Art::weiss) ? floorLevel : Level(Art::stufe(row[x]));
    }
    std::vector<std::uint8_t> kept;
    if (leaveOut) {
        kept.resize(std::size_t(W - 1) * std::size_t(H - 1));
        for (int y = 0; y + 1 < H; ++y) {
            const auto *a = bild.row(y), *b = bild.row(y + 1);
            std::uint8_t *k = kept.data() + std::size_t(y) * std::size_t(W - 1);
            for (int x = 0; x + 1 < W; ++x)
                k[x] = !(a[x] == Art::weiss || a[x + 1] == Art::weiss || b[x] == Art::weiss || b[x + 1] == Art::weiss);
        }
    }
    HeightGrid g;
    g.width = W;
    g.height = H;
    if constexpr (sizeof(Level) == 1)
        g.levels8 = levels.data();
    else
        g.levels16 = levels.data();
    g.keptQuads = leaveOut ? kept.data() : nullptr;
    MeshProgress meshProgress;
    if (progress)
        meshProgress = [&](double f) { return progress(int(f * (H - 1)), H - 1); };
    return buildAdaptiveMesh(g, boundInLevels(o, in.minGrau, in.maxGrau), meshProgress);
}

template <class In>
ReliefErgebnis emit(const In &in, const ReliefOptions &o, const AdaptiveMesh &m, FaceSink &sink)
{
    if (o.dicht)
        return adaptiveSolid(in, o, m, sink);
    using Art = RasterArt<In>;
    const KoordinatenTabellen t(koordinatenVon(in, o), Art::stufen);
    const auto &bild = in.bild;
    ReliefErgebnis result;
    const auto &p = m.points;
    for (std::size_t i = 0; i < m.triangles.size(); i += 3) {
        std::array<double, 9> tri;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto v = std::size_t(m.triangles[i + k]);
            const int x = p[2 * v], y = p[2 * v + 1];
            tri[3 * k] = t.X[std::size_t(x)];
            tri[3 * k + 1] = t.Y[std::size_t(y)];
            tri[3 * k + 2] = t.Z[std::size_t(Art::stufe(bild.row(y)[x]))];
        }
        sink.addDreieck(tri);
        ++result.flaechen;
    }
    if (o.wuerfel)
        result.flaechen += emitCubeFaces(in, o, sink);
    return result;
}

template <class In>
long long count(const In &in, const ReliefOptions &o, const AdaptiveMesh &m)
{
    if (o.dicht)
        return countAdaptiveSolid(in, o, m);
    class Null : public FaceSink
    {
    public:
        void add(const TReal3DFace &) override {}
    } none;
    return (long long)m.triangleCount() + (o.wuerfel ? emitCubeFaces(in, o, none) : 0);
}

} // namespace

AdaptiveMesh meshRelief(const ReliefBild &input, const ReliefOptions &options, const RowProgress &progress)
{
    return mesh(input, options, progress);
}

AdaptiveMesh meshRelief(const ReliefBild16 &input, const ReliefOptions &options, const RowProgress &progress)
{
    return mesh(input, options, progress);
}

ReliefErgebnis emitAdaptiveRelief(const ReliefBild &input, const ReliefOptions &options, const AdaptiveMesh &mesh,
                                  FaceSink &sink)
{
    return emit(input, options, mesh, sink);
}

ReliefErgebnis emitAdaptiveRelief(const ReliefBild16 &input, const ReliefOptions &options, const AdaptiveMesh &mesh,
                                  FaceSink &sink)
{
    return emit(input, options, mesh, sink);
}

long long countAdaptiveFaces(const ReliefBild &input, const ReliefOptions &options, const AdaptiveMesh &mesh)
{
    return count(input, options, mesh);
}

long long countAdaptiveFaces(const ReliefBild16 &input, const ReliefOptions &options, const AdaptiveMesh &mesh)
{
    return count(input, options, mesh);
}

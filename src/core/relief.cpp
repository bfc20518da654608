// SPDX-License-Identifier: GPL-3.0-or-later
#include "relief.h"

#include "rastertraits.h"
#include "solid.h"

#include <vector>

namespace {

// The walk over the image, shared by the real run and the face count. The emitter receives
// image blocks (column, row, width) and the cube's faces as finished records.
template <class Pixel, class Emitter>
ReliefResult walk(const RunInput<Pixel> &in, const ReliefOptions &o, Emitter &emit, const RowProgress *progress)
{
    using Traits = RasterTraits<Pixel>;
    using P = typename Traits::P;
    constexpr P whiteValue = Traits::white;
    const auto &image = in.image;
    const int W = image.width();
    const int H = image.height();
    ReliefResult result;

    // Only entries of the row being walked are ever set or read, so one row of marks, cleared
    // at the start of each row, does the work of a W x H table in a fraction of the memory.
    std::vector<unsigned char> marked(o.optimise ? std::size_t(W) : 0);

    auto isWhite = [&](int x, int y) { return image.pixel(x, y) == whiteValue; };

    // ViereckAusgeben ("emit quadrilateral"): what the pixel quad at (x, y) contributes.
    auto viereckAusgeben = [&](int x, int y) {
        int dx = 1;
        if (!o.optimise) {
            emit.block(x, y, 1);
            ++result.faces;
            return;
        }
        if (marked[std::size_t(x)])
            return; // covered by a run that began further left
        const P *top = image.row(y);
        const P *bottom = image.row(y + 1);
        const P c = top[x];
        while (x + dx < W - 1 && top[x + dx] == c && bottom[x + dx] == c && bottom[x] == c) {
            marked[std::size_t(x + dx)] = 1;
            ++dx;
        }
        if (dx > 1) {
            emit.block(x, y, dx - 1); // the level face over the run
            ++result.faces;
        }
        if (o.ignoreWhite && (top[x + dx] == whiteValue || bottom[x + dx] == whiteValue || bottom[x] == whiteValue))
            return;
        emit.block(x + dx - 1, y, 1); // the quad where the run ends
        ++result.faces;
    };

    for (int y = 0; y < H - 1; ++y) {
        if (o.optimise)
            std::fill(marked.begin(), marked.end(), 0);
        for (int x = 0; x < W - 1; ++x) {
            if (o.ignoreWhite && (isWhite(x, y) || isWhite(x + 1, y) || isWhite(x, y + 1) || isWhite(x + 1, y + 1)))
                continue;
            viereckAusgeben(x, y);
        }
        if (progress && *progress && !(*progress)(y + 1, H - 1)) {
            result.cancelled = true;
            return result; // no further rows and no cube
        }
    }

    if (!o.cube)
        return result;

    // The enclosing cube: bottom plate, four outer walls, four rim strips around the relief,
    // and four inner walls where the relief's border lies at the far end of the depth range.
    const TWerte &w = o.values;
    const double R = w.RandBreite3D, B = w.Breite3D, T = w.Tiefe3D, G = w.GesamtTiefe3D;
    const double Hr = B / in.aspectRatio;
    const double XMax = R + B;
    const double YMax = Hr + R;
    const double Zr = o.embossed ? 0.0 : T;
    const double Zb = o.embossed ? -G : -G + T;
    auto real = [&](const TReal3DFace &f) {
        emit.real(f);
        ++result.faces;
    };
    real({-R, -R, Zb, XMax, -R, Zb, -R, YMax, Zb, XMax, YMax, Zb});  // 1 bottom plate
    real({-R, -R, Zr, -R, -R, Zb, -R, YMax, Zr, -R, YMax, Zb});      // 2 outer wall X = -R
    real({XMax, YMax, Zb, XMax, -R, Zb, XMax, YMax, Zr, XMax, -R, Zr}); // 3 outer wall X = XMax
    real({XMax, -R, Zb, -R, -R, Zb, XMax, -R, Zr, -R, -R, Zr});      // 4 outer wall Y = -R
    real({-R, YMax, Zb, XMax, YMax, Zb, -R, YMax, Zr, XMax, YMax, Zr}); // 5 outer wall Y = YMax
    real({XMax, Hr, Zr, -R, Hr, Zr, XMax, YMax, Zr, -R, YMax, Zr});  // 6 rim beyond the top row
    real({-R, -R, Zr, -R, 0, Zr, XMax, -R, Zr, XMax, 0, Zr});        // 7 rim below the bottom row
    real({-R, 0, Zr, -R, Hr, Zr, 0, 0, Zr, 0, Hr, Zr});              // 8 rim left of the image
    real({XMax, 0, Zr, B, 0, Zr, XMax, Hr, Zr, B, Hr, Zr});          // 9 rim right of the image

    // Inner walls: the border lies at Z = 0 under a rim at T (not embossed), or at Z = T above
    // a rim at 0 (embossed), so the gap between relief and rim has to be closed.
    bool innerWalls;
    if (!o.embossed)
        innerWalls = (o.darkHigh && Traits::borderHas(image, in.maxGray)) ||
                      (!o.darkHigh && Traits::borderHas(image, in.minGray));
    else
        innerWalls = (o.darkHigh && Traits::borderHas(image, in.minGray)) ||
                      (!o.darkHigh && Traits::borderHas(image, in.maxGray));
    if (innerWalls) {
        real({0, 0, T, 0, 0, 0, 0, Hr, T, 0, Hr, 0}); // 10 inner wall X = 0
        real({B, Hr, 0, B, 0, 0, B, Hr, T, B, 0, T}); // 11 inner wall X = B
        real({B, 0, 0, 0, 0, 0, B, 0, T, 0, 0, T});   // 12 inner wall Y = 0
        real({0, Hr, 0, B, Hr, 0, 0, Hr, T, B, Hr, T}); // 13 inner wall Y = Hr
    }
    return result;
}

// Builds the faces of image blocks from tables of the column, row and level coordinates.
template <class Pixel>
class FaceEmitter
{
    using Traits = RasterTraits<Pixel>;

public:
    FaceEmitter(const RunInput<Pixel> &in, const ReliefOptions &o, FaceSink &sink)
        : m_image(in.image), m_sink(sink), m_t(coordinatesOf(in, o), Traits::levels)
    {
    }

    // IntegerFlaecheAusgeben: the face of the block from column x to x + dx, row y to y + 1.
    void block(int x, int y, int dx)
    {
        m_sink.addOnGrid(PixelToKoord(m_t, m_image, x, y, dx), {{{x, y}, {x + dx, y}, {x, y + 1}, {x + dx, y + 1}}});
    }
    // RealFlaecheAusgeben: a face given by its twelve values.
    void real(const TReal3DFace &f) { m_sink.add(f); }

private:
    const typename RunRaster<Pixel>::Image &m_image;
    FaceSink &m_sink;
    CoordinateTables m_t;
};

struct CountEmitter
{
    void block(int, int, int) {}
    void real(const TReal3DFace &) {}
};

} // namespace

template <class P>
ReliefResult BildAuslesen(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                          const RowProgress &progress)
{
    if (options.solid)
        return generateSolid(input, options, sink, progress);
    FaceEmitter<P> emitter(input, options, sink);
    return walk(input, options, emitter, &progress);
}

template <class P>
long long countFaces(const RunInput<P> &input, const ReliefOptions &options)
{
    if (options.solid)
        return countSolid(input, options);
    CountEmitter emitter;
    return walk(input, options, emitter, nullptr).faces;
}

template ReliefResult BildAuslesen(const ReliefInput &, const ReliefOptions &, FaceSink &, const RowProgress &);
template ReliefResult BildAuslesen(const ReliefInput16 &, const ReliefOptions &, FaceSink &, const RowProgress &);
template long long countFaces(const ReliefInput &, const ReliefOptions &);
template long long countFaces(const ReliefInput16 &, const ReliefOptions &);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gridwalk.h"

#include "rastertraits.h"

#include <vector>

namespace {

// The walk over the image. The emitter receives image blocks (column, row, width).
template <class Pixel, class Emitter>
ReliefResult walk(const RunInput<Pixel> &in, const ReliefOptions &o, Emitter &emit,
                  const RowProgress *progress)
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
    auto ViereckAusgeben = [&](int x, int y) {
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
        if (o.ignoreWhite &&
            (top[x + dx] == whiteValue || bottom[x + dx] == whiteValue || bottom[x] == whiteValue))
            return;
        emit.block(x + dx - 1, y, 1); // the quad where the run ends
        ++result.faces;
    };

    for (int y = 0; y < H - 1; ++y) {
        if (o.optimise)
            std::fill(marked.begin(), marked.end(), 0);
        for (int x = 0; x < W - 1; ++x) {
            if (o.ignoreWhite &&
                (isWhite(x, y) || isWhite(x + 1, y) || isWhite(x, y + 1) || isWhite(x + 1, y + 1)))
                continue;
            ViereckAusgeben(x, y);
        }
        if (progress && *progress && !(*progress)(y + 1, H - 1)) {
            result.cancelled = true;
            return result; // no further rows
        }
    }

    return result;
}

// Builds the faces of image blocks from tables of the column, row and level coordinates.
template <class Pixel> class FaceEmitter
{
    using Traits = RasterTraits<Pixel>;

public:
    FaceEmitter(const RunInput<Pixel> &in, const ReliefOptions &o, FaceSink &sink)
        : m_image(in.image), m_sink(sink), m_t(coordinatesOf(in, o), Traits::levels)
    {
    }

    // IntegerFlaecheAusgeben: the face of the block from column x to x + dx, row y to y + 1.
    void block(int x, int y, int dx) { m_sink.add(PixelToKoord(m_t, m_image, x, y, dx)); }

private:
    const typename RunRaster<Pixel>::Image &m_image;
    FaceSink &m_sink;
    CoordinateTables m_t;
};

} // namespace

template <class P>
ReliefResult walkRelief(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                        const RowProgress &progress)
{
    FaceEmitter<P> emitter(input, options, sink);
    return walk(input, options, emitter, &progress);
}

template ReliefResult walkRelief(const ReliefInput &, const ReliefOptions &, FaceSink &, const RowProgress &);
template ReliefResult walkRelief(const ReliefInput16 &, const ReliefOptions &, FaceSink &,
                                 const RowProgress &);

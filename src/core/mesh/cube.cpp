// SPDX-License-Identifier: GPL-3.0-or-later
#include "cube.h"

#include "rastertraits.h"

namespace {

// The enclosing cube ("Cube" on, no solid): hands its 9 or 13 faces to `face` and returns
// their number.
template <class Pixel, class Face> int cubeFaces(const RunInput<Pixel> &in, const ReliefOptions &o, Face face)
{
    using Traits = RasterTraits<Pixel>;
    const auto &image = in.image;
    // The enclosing cube: bottom plate, four outer walls, four rim strips around the relief,
    // and four inner walls where the relief's border lies at the far end of the depth range.
    const TWerte &w = o.values;
    const double R = w.RandBreite3D, B = w.Breite3D, T = w.Tiefe3D, G = w.GesamtTiefe3D;
    const double Hr = B / in.aspectRatio;
    const double XMax = R + B;
    const double YMax = Hr + R;
    const double Zr = o.embossed ? 0.0 : T;
    const double Zb = o.embossed ? -G : -G + T;
    int n = 0;
    auto real = [&](const TReal3DFace &f) {
        face(f);
        ++n;
    };
    real({-R, -R, Zb, XMax, -R, Zb, -R, YMax, Zb, XMax, YMax, Zb});     // 1 bottom plate
    real({-R, -R, Zr, -R, -R, Zb, -R, YMax, Zr, -R, YMax, Zb});         // 2 outer wall X = -R
    real({XMax, YMax, Zb, XMax, -R, Zb, XMax, YMax, Zr, XMax, -R, Zr}); // 3 outer wall X = XMax
    real({XMax, -R, Zb, -R, -R, Zb, XMax, -R, Zr, -R, -R, Zr});         // 4 outer wall Y = -R
    real({-R, YMax, Zb, XMax, YMax, Zb, -R, YMax, Zr, XMax, YMax, Zr}); // 5 outer wall Y = YMax
    real({XMax, Hr, Zr, -R, Hr, Zr, XMax, YMax, Zr, -R, YMax, Zr});     // 6 rim beyond the top row
    real({-R, -R, Zr, -R, 0, Zr, XMax, -R, Zr, XMax, 0, Zr});           // 7 rim below the bottom row
    real({-R, 0, Zr, -R, Hr, Zr, 0, 0, Zr, 0, Hr, Zr});                 // 8 rim left of the image
    real({XMax, 0, Zr, B, 0, Zr, XMax, Hr, Zr, B, Hr, Zr});             // 9 rim right of the image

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
        real({0, 0, T, 0, 0, 0, 0, Hr, T, 0, Hr, 0});   // 10 inner wall X = 0
        real({B, Hr, 0, B, 0, 0, B, Hr, T, B, 0, T});   // 11 inner wall X = B
        real({B, 0, 0, 0, 0, 0, B, 0, T, 0, 0, T});     // 12 inner wall Y = 0
        real({0, Hr, 0, B, Hr, 0, 0, Hr, T, B, Hr, T}); // 13 inner wall Y = Hr
    }
    return n;
}

} // namespace

template <class P> int emitCubeFaces(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink)
{
    return cubeFaces(input, options, [&](const TReal3DFace &f) { sink.add(f); });
}

template int emitCubeFaces(const ReliefInput &, const ReliefOptions &, FaceSink &);
template int emitCubeFaces(const ReliefInput16 &, const ReliefOptions &, FaceSink &);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the generation needs to know about a pixel type: the value of white, the number of
// levels and the border test. One walk then serves 8-bit images and 16-bit heights.

#include "border.h"
#include "coordinates.h"
#include "facesink.h"

template <class Pixel> struct RasterTraits;

template <> struct RasterTraits<TColor>
{
    using P = TColor;
    static constexpr P white = kWhite;
    static constexpr int levels = 256;
    static bool borderHas(const Bild &b, int level) { return RandHatFarbe(b, std::uint8_t(level)); }
};

template <> struct RasterTraits<std::uint16_t>
{
    using P = std::uint16_t;
    static constexpr P white = 65535;
    static constexpr int levels = 65536;
    static bool borderHas(const Image16 &b, int level) { return borderHasValue(b, std::uint16_t(level)); }
};

/// The coordinate mapping of a run.
template <class P> CoordinateMapping coordinatesOf(const RunInput<P> &in, const ReliefOptions &o)
{
    CoordinateMapping k;
    k.W = in.image.width();
    k.H = in.image.height();
    k.width = o.values.Breite3D;
    k.depth = o.values.Tiefe3D;
    k.aspectRatio = in.aspectRatio;
    k.minGray = in.minGray;
    k.maxGray = in.maxGray;
    k.darkHigh = o.darkHigh;
    return k;
}

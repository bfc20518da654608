// SPDX-License-Identifier: GPL-3.0-or-later
#include "lithophane.h"

#include "talvorinerror.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

} // namespace

double lithophaneThickness(double brightness, const LithophaneSettings &s, double mmPerUnit)
{
    double b = std::clamp(brightness, 0.0, 1.0);
    if (s.negative)
        b = 1 - b;
    if (s.map == ThicknessMap::Linear)
        return s.maxThickness - b * (s.maxThickness - s.minThickness);
    // The light through thickness t is exp(-mu t): linear in brightness between the light the
    // thickest part lets through (black) and the light the thinnest lets through (white).
    const double mu = s.attenuation * mmPerUnit; // per model unit
    const double dark = std::exp(-mu * s.maxThickness), bright = std::exp(-mu * s.minThickness);
    const double t = -std::log(dark + b * (bright - dark)) / mu;
    return std::clamp(t, s.minThickness, s.maxThickness);
}

void checkLithophane(const LithophaneSettings &s, double width)
{
    if (!(s.minThickness > 0))
        throw TalvorinError("The minimum thickness " + number(s.minThickness) + " must be above 0.");
    if (!(s.minThickness < s.maxThickness))
        throw TalvorinError("The minimum thickness " + number(s.minThickness) +
                            " must be less than the maximum thickness " + number(s.maxThickness) + ".");
    if (!(s.maxThickness <= kTotalDepthRange.max))
        throw TalvorinError("The maximum thickness " + number(s.maxThickness) + " is above " +
                            number(kTotalDepthRange.max) + ".");
    if (s.map == ThicknessMap::Light && !(s.attenuation > 0 && s.attenuation <= 100))
        throw TalvorinError("The attenuation " + number(s.attenuation) +
                            " must be above 0 and at most 100 per mm.");
    if (!(s.frame >= 0))
        throw TalvorinError("The frame width " + number(s.frame) + " must not be negative.");
    if (!(s.frame < width))
        throw TalvorinError("The frame width " + number(s.frame) + " must be less than the picture's width " +
                            number(width) + ".");
}

Lithophane makeLithophane(const ReliefSource &picture, const LithophaneSettings &s, ReliefOptions base)
{
    const double width = base.values.Breite3D;
    checkLithophane(s, width);
    const int W = picture.width(), H = picture.height();
    const double mmPerUnit = base.unitIndex == 0 ? 1.0 : 25.4;
    // The frame in whole pixels of the picture's pitch.
    const double pitch = W > 1 ? width / double(W - 1) : width;
    const int k = s.frame > 0 ? std::max(1, int(std::lround(s.frame / pitch))) : 0;
    const int Wf = W + 2 * k, Hf = H + 2 * k;

    // The 256 (or 65536) gray levels map to thickness levels once each.
    const int levels = picture.is16Bit() ? 65536 : 256;
    std::vector<std::uint16_t> table(static_cast<std::size_t>(levels));
    const double span = s.maxThickness - s.minThickness;
    for (int g = 0; g < levels; ++g) {
        const double t = lithophaneThickness(double(g) / double(levels - 1), s, mmPerUnit);
        table[std::size_t(g)] = std::uint16_t(std::lround((t - s.minThickness) / span * 65535.0));
    }
    Image16 heights(Wf, Hf, 65535); // the frame: full thickness
    for (int y = 0; y < H; ++y) {
        std::uint16_t *out = heights.row(y + k) + k;
        if (picture.is16Bit()) {
            const std::uint16_t *in = picture.levels16().row(y);
            for (int x = 0; x < W; ++x)
                out[x] = table[in[x]];
        } else {
            const TColor *in = picture.image().row(y);
            for (int x = 0; x < W; ++x)
                out[x] = table[ColorToZ(in[x])];
        }
    }

    Lithophane l{ReliefSource::fromHeights(std::move(heights), 0, 65535), base, k};
    ReliefOptions &o = l.options;
    o.solid = true;
    o.cube = false;
    o.darkHigh = false; // the heights are thickness already
    o.embossed = false;
    o.ignoreWhite = false;
    o.values.Breite3D = pitch * double(Wf - 1);
    o.values.Tiefe3D = span;
    // Without a block the solid stands on a base as thick as the total depth.
    o.values.GesamtTiefe3D = s.minThickness;
    return l;
}

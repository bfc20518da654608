// SPDX-License-Identifier: GPL-3.0-or-later
#include "lithophane.h"

#include "talvorinerror.h"

#include <algorithm>
#include <cmath>
#include <numbers>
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

double chordError(double width, double radius, double outer)
{
    if (!(radius > 0))
        return 0;
    return outer * (1 - std::cos(width / (2 * radius)));
}

double sliceWidthFor(double error, double radius, double outer)
{
    // However generous the bound, a slice spans at most an eighth of a half turn, so that the
    // curve stays a curve and thin walls cannot cut through each other.
    constexpr double kWidestAngle = std::numbers::pi / 8;
    double angle = kWidestAngle;
    if (error < outer)
        // a hair narrower, so that the chord of the slice is within the error after rounding
        angle = std::min(angle, 2 * std::acos(1 - std::max(error, 0.0) / outer) * (1 - 1e-9));
    return angle * radius;
}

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
    if (s.shape == LithophaneShape::Arc && !(s.angle > 0 && s.angle < 360))
        throw TalvorinError("The arc's angle " + number(s.angle) +
                            " must be above 0 and below 360 degrees; for a closed ring use the cylinder.");
    if (s.shape != LithophaneShape::Flat && s.reliefInside) {
        const double radius = lithophaneRadius(s, width);
        if (!(radius > s.maxThickness))
            throw TalvorinError("The " + std::string(s.shape == LithophaneShape::Arc ? "arc" : "cylinder") +
                                "'s radius " + number(radius) + " cannot hold the maximum thickness " +
                                number(s.maxThickness) +
                                " inside it: make the picture wider, the angle smaller or the relief face "
                                "outwards.");
    }
}

double lithophaneRadius(const LithophaneSettings &s, double width)
{
    switch (s.shape) {
    case LithophaneShape::Arc:
        return width / (s.angle * std::numbers::pi / 180);
    case LithophaneShape::Cylinder:
        return width / (2 * std::numbers::pi);
    default:
        return 0;
    }
}

Lithophane makeLithophane(const ReliefSource &picture, const LithophaneSettings &s, ReliefOptions base)
{
    const double width = base.values.Breite3D;
    checkLithophane(s, width);
    const int W = picture.width(), H = picture.height();
    const double mmPerUnit = base.unitIndex == 0 ? 1.0 : 25.4;
    const bool ring = s.shape == LithophaneShape::Cylinder;
    // The frame in whole pixels of the picture's pitch. Around a cylinder the width is the
    // circumference: W pixels, W steps, the last step back to the first column.
    const double pitch = ring ? width / double(W) : W > 1 ? width / double(W - 1) : width;
    const int k = s.frame > 0 ? std::max(1, int(std::lround(s.frame / pitch))) : 0;
    const int kx = ring ? 0 : k;
    const int Wf = W + 2 * kx, Hf = H + 2 * k;
    const int columns = ring ? Wf + 1 : Wf;

    // The 256 (or 65536) gray levels map to thickness levels once each.
    const int levels = picture.is16Bit() ? 65536 : 256;
    std::vector<std::uint16_t> table(static_cast<std::size_t>(levels));
    const double span = s.maxThickness - s.minThickness;
    for (int g = 0; g < levels; ++g) {
        const double t = lithophaneThickness(double(g) / double(levels - 1), s, mmPerUnit);
        table[std::size_t(g)] = std::uint16_t(std::lround((t - s.minThickness) / span * 65535.0));
    }
    Image16 heights(columns, Hf, 65535); // the frame: full thickness
    for (int y = 0; y < H; ++y) {
        std::uint16_t *out = heights.row(y + k) + kx;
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

    if (ring)
        for (int y = 0; y < Hf; ++y)
            heights.row(y)[Wf] = heights.row(y)[0];

    // The part is as high as the flat plate of the picture: the cylinder's extra column does
    // not count.
    Lithophane l{ReliefSource::fromHeights(std::move(heights), 0, 65535, double(Wf) / double(Hf)), base, k};
    ReliefOptions &o = l.options;
    o.solid = true;
    o.cube = false;
    o.darkHigh = false; // the heights are thickness already
    o.embossed = false;
    o.ignoreWhite = false;
    o.values.Breite3D = pitch * double(columns - 1);
    o.values.Tiefe3D = span;
    // Without a block the solid stands on a base as thick as the total depth.
    o.values.GesamtTiefe3D = s.minThickness;
    if (s.shape != LithophaneShape::Flat) {
        Bending &b = o.bending;
        b.shape = ring ? Bending::Shape::Cylinder : Bending::Shape::Arc;
        b.radius = lithophaneRadius(s, o.values.Breite3D);
        b.reliefInside = s.reliefInside;
        // The chord is largest on the outermost radius of the part.
        const double outer = s.reliefInside ? b.radius : b.radius + s.maxThickness;
        const bool bounded = base.adaptive && base.maxDeviation > 0;
        const double chordBudget = bounded ? base.maxDeviation / 2 : kDefaultChordMm / mmPerUnit;
        b.sliceWidth = sliceWidthFor(chordBudget, b.radius, outer);
        l.radius = b.radius;
        l.chordError = chordError(b.sliceWidth, b.radius, outer);
        if (bounded)
            o.maxDeviation = std::max(0.0, base.maxDeviation - l.chordError);
    }
    return l;
}

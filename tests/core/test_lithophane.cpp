// SPDX-License-Identifier: GPL-3.0-or-later
#include "lithophane.h"

#include "backlit.h"
#include "bend.h"
#include "coordinates.h"
#include "pipeline.h"
#include "solid.h"
#include "talvorinerror.h"
#include "testhelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using Vec3 = std::array<double, 3>;

// The mesh as triangles with exact corners, faces split as the STL writer splits them.
class Triangles : public FaceSink
{
public:
    void add(const TReal3DFace &f) override
    {
        const Vec3 c0{f[0], f[1], f[2]}, c1{f[3], f[4], f[5]}, c2{f[6], f[7], f[8]}, c3{f[9], f[10], f[11]};
        tris.push_back({c0, c2, c3});
        tris.push_back({c0, c3, c1});
    }
    void addTriangle(const Triangle &t) override
    {
        tris.push_back({Vec3{t[0], t[1], t[2]}, Vec3{t[3], t[4], t[5]}, Vec3{t[6], t[7], t[8]}});
    }
    std::vector<std::array<Vec3, 3>> tris;
};

/// The lithophane's run, as triangles.
Triangles meshOf(const Lithophane &l)
{
    Triangles mesh;
    l.source.withInput([&](const auto &in) { return BildAuslesen(in, l.options, mesh); });
    return mesh;
}

/// Sharp edges and a smooth ramp: black and white squares beside a gradient.
Bild picture()
{
    Bild b(24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const int g = x < 8 ? ((x / 2 + y / 2) % 2 ? 255 : 0) : (x - 8) * 17;
            b.setPixel(x, y, Grau2Color(std::uint8_t(std::min(g, 255))));
        }
    return b;
}

} // namespace

/// Linear: white the thinnest, black the thickest; light: the light through it, exp(-mu t),
/// is linear in brightness; negative turns it round; the attenuation is per millimetre.
TEST(Lithophane, ThicknessMaps)
{
    LithophaneSettings s;
    EXPECT_DOUBLE_EQ(lithophaneThickness(0, s, 1), 3.0);
    EXPECT_DOUBLE_EQ(lithophaneThickness(1, s, 1), 0.8);
    EXPECT_DOUBLE_EQ(lithophaneThickness(0.5, s, 1), 1.9);
    s.negative = true;
    EXPECT_DOUBLE_EQ(lithophaneThickness(0, s, 1), 0.8);
    s.negative = false;

    s.map = ThicknessMap::Light;
    const double dark = std::exp(-0.69 * 3.0), bright = std::exp(-0.69 * 0.8);
    for (double b : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0}) {
        const double t = lithophaneThickness(b, s, 1);
        EXPECT_NEAR(std::exp(-0.69 * t), dark + b * (bright - dark), 1e-12) << b;
    }
    // The same part in inches lets the same light through.
    LithophaneSettings inch = s;
    inch.minThickness = 0.8 / 25.4;
    inch.maxThickness = 3.0 / 25.4;
    EXPECT_NEAR(lithophaneThickness(0.3, inch, 25.4) * 25.4, lithophaneThickness(0.3, s, 1), 1e-12);
}

TEST(Lithophane, RefusesSettingsThatMakeNoLithophane)
{
    struct Row
    {
        const char *what;
        void (*change)(LithophaneSettings &);
        const char *message;
    } rows[] = {
        {"min not below max", [](LithophaneSettings &s) { s.minThickness = 3; },
         "The minimum thickness 3 must be less than the maximum thickness 3."},
        {"min zero", [](LithophaneSettings &s) { s.minThickness = 0; },
         "The minimum thickness 0 must be above 0."},
        {"no attenuation",
         [](LithophaneSettings &s) {
             s.map = ThicknessMap::Light;
             s.attenuation = 0;
         },
         "The attenuation 0 must be above 0 and at most 100 per mm."},
        {"negative frame", [](LithophaneSettings &s) { s.frame = -1; },
         "The frame width -1 must not be negative."},
        {"frame wider than the picture", [](LithophaneSettings &s) { s.frame = 50; },
         "The frame width 50 must be less than the picture's width 50."},
        {"arc of no angle",
         [](LithophaneSettings &s) {
             s.shape = LithophaneShape::Arc;
             s.angle = 0;
         },
         "The arc's angle 0 must be above 0 and below 360 degrees; for a closed ring use the cylinder."},
        {"arc of a full turn",
         [](LithophaneSettings &s) {
             s.shape = LithophaneShape::Arc;
             s.angle = 360;
         },
         "The arc's angle 360 must be above 0 and below 360 degrees; for a closed ring use the cylinder."},
        {"cylinder too small for the relief inside",
         [](LithophaneSettings &s) {
             s.shape = LithophaneShape::Cylinder;
             s.reliefInside = true;
             s.maxThickness = 8;
         },
         "The cylinder's radius 7.95775 cannot hold the maximum thickness 8 inside it: make the picture "
         "wider, the angle smaller or the relief face outwards."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        LithophaneSettings s;
        r.change(s);
        try {
            checkLithophane(s, 50);
            ADD_FAILURE() << "accepted";
        } catch (const TalvorinError &e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
    EXPECT_NO_THROW(checkLithophane(LithophaneSettings{}, 50));
    LithophaneSettings outside;
    outside.shape = LithophaneShape::Cylinder;
    outside.maxThickness = 8; // the relief outside needs no room inside
    EXPECT_NO_THROW(checkLithophane(outside, 50));
}

/// The flat lithophane is one closed solid, flat back at the bottom; over every pixel its
/// thickness is the map's within a 16-bit step (lossless) or within the bound (adaptive mesh),
/// and the frame is at full thickness.
TEST(Lithophane, FlatPlateIsClosedAndAsThickAsTheMapSays)
{
    const ReliefSource pic = ReliefSource::fromImage(picture());
    struct Row
    {
        const char *what;
        ThicknessMap map;
        double frame;
        double maxError;
    } rows[] = {{"linear", ThicknessMap::Linear, 0, 0},
                {"light, frame", ThicknessMap::Light, 6, 0},
                {"light, frame, adaptive 0.05", ThicknessMap::Light, 6, 0.05},
                {"linear, adaptive 0.2", ThicknessMap::Linear, 0, 0.2}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        LithophaneSettings s;
        s.map = r.map;
        s.frame = r.frame;
        ReliefOptions base;
        base.values.Breite3D = 46; // a pitch of 2 between the picture's 24 columns
        base.adaptive = r.maxError > 0;
        base.maxDeviation = r.maxError;
        const Lithophane l = makeLithophane(pic, s, base);
        EXPECT_EQ(l.framePixels, r.frame > 0 ? 3 : 0);
        const Triangles mesh = meshOf(l);
        EXPECT_EQ(pairedEdges(mesh.tris), "");

        // The top over every node: the highest corner at its X and Y; the back lies flat.
        std::map<std::pair<double, double>, double> top;
        double bottom = HUGE_VAL;
        for (const auto &t : mesh.tris)
            for (const Vec3 &c : t) {
                double &z = top.try_emplace({c[0], c[1]}, -HUGE_VAL).first->second;
                z = std::max(z, c[2]);
                bottom = std::min(bottom, c[2]);
            }
        const int k = l.framePixels;
        CoordinateMapping m{l.source.width(),
                            l.source.height(),
                            l.options.values.Breite3D,
                            0,
                            l.source.aspectRatio(),
                            0,
                            0,
                            true};
        EXPECT_DOUBLE_EQ(m.X3D(1) - m.X3D(0), 2.0);
        const double step = (s.maxThickness - s.minThickness) / 65535;
        const double tolerance = std::max(r.maxError, step) + 1e-9;
        // The surface between vertices: bilinear over a face, linear over a triangle; the
        // highest corner at a node is a vertex there, so nodes of the adaptive mesh that are
        // no vertex are checked by interpolation in the mesh itself by the adaptive tests.
        int checked = 0;
        for (int y = 0; y < m.H; ++y)
            for (int x = 0; x < m.W; ++x) {
                const auto it = top.find({m.X3D(x), m.Y3D(y)});
                if (it == top.end())
                    continue; // not a vertex of the adaptive mesh
                const bool inFrame = x < k || y < k || x >= m.W - k || y >= m.H - k;
                const double b = inFrame ? 0.0 : ColorToZ(pic.image().pixel(x - k, y - k)) / 255.0;
                const double thickness = it->second - bottom;
                EXPECT_NEAR(thickness, lithophaneThickness(b, s, 1), tolerance) << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, r.maxError > 0 ? 40 : m.W * m.H - 1);
        EXPECT_NEAR(bottom, -s.minThickness, 1e-12);
    }
}

/// Lit from behind, a light-mapped lithophane of a ramp shows the ramp: every pixel within a
/// level of the picture with the full grid, within a few with the adaptive mesh at 0.05 mm
/// (its deviation counted in), and the frame black.
TEST(Lithophane, BacklitPictureOfTheLightMapShowsTheRamp)
{
    Bild ramp(64, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.setPixel(x, y, Grau2Color(std::uint8_t(x * 4 + (x == 63 ? 3 : 0))));
    const ReliefSource pic = ReliefSource::fromImage(ramp);
    for (double maxError : {0.0, 0.05}) {
        SCOPED_TRACE(maxError);
        LithophaneSettings s;
        s.map = ThicknessMap::Light;
        s.frame = 1;
        ReliefOptions base;
        base.values.Breite3D = 63; // a pitch of 1
        base.adaptive = maxError > 0;
        base.maxDeviation = maxError;
        const Lithophane l = makeLithophane(pic, s, base);
        const Raster<std::uint8_t> seen = l.source.withInput([&](const auto &in) {
            return backlitPicture(in, l.options, BacklitLight{s.attenuation, s.minThickness, s.maxThickness});
        });
        ASSERT_EQ(seen.width(), 66);
        ASSERT_EQ(seen.height(), 14);
        // The light through 0.05 mm more or less changes by up to 0.69 * 0.05 of itself.
        const int tolerance = maxError > 0 ? 6 : 1;
        int worst = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 66; ++x) {
                const bool frame = x == 0 || y == 0 || x == 65 || y == 13;
                const int expected = frame ? 0 : ColorToZ(ramp.pixel(x - 1, y - 1));
                worst = std::max(worst, std::abs(int(seen.pixel(x, y)) - expected));
            }
        EXPECT_LE(worst, tolerance);
    }
    // The PNG is one a reader takes: its signature and gray type.
    const std::string png = grayPng(Raster<std::uint8_t>(3, 2, 7));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png[25], 0); // colour type 0: gray
}

namespace {

// The distance from the axis at which the ray from its point at height z towards `angle` meets each
// triangle it crosses on that side of the axis (Moeller-Trumbore), corners and edges included.
std::vector<double> radialHits(const std::vector<std::array<Vec3, 3>> &tris, const Bend &bend, double angle,
                               double z)
{
    const Vec3 o{bend.axisX(), bend.axisY(), z}, d{std::sin(angle), -std::cos(angle), 0};
    std::vector<double> hits;
    for (const auto &t : tris) {
        const Vec3 e1{t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
        const Vec3 e2{t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
        const Vec3 p{d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (std::abs(det) < 1e-12)
            continue;
        const Vec3 s{o[0] - t[0][0], o[1] - t[0][1], o[2] - t[0][2]};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const Vec3 q{s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        const double eps = 1e-9;
        if (u < -eps || v < -eps || u + v > 1 + eps)
            continue;
        const double along = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        if (along > 0)
            hits.push_back(along);
    }
    return hits;
}

double signedVolume(const std::vector<std::array<Vec3, 3>> &tris)
{
    double v = 0;
    for (const auto &t : tris)
        v += (t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
              t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
              t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0])) /
             6;
    return v;
}

} // namespace

/// The arc and the cylinder are one closed solid each (the cylinder's ends join without a
/// seam or a wall between them), turned outwards, and over every pixel the relief side lies
/// where the thickness puts it along the radius: within the bound (its chord error included)
/// with the adaptive mesh, within the chord error of the slices with the full grid.
TEST(Lithophane, CurvedShapesAreClosedAndKeepTheBoundAlongTheRadius)
{
    const ReliefSource pic = ReliefSource::fromImage(picture());
    struct Row
    {
        const char *what;
        LithophaneShape shape;
        bool inside;
        double frame;
        double maxError; // < 0: the full grid
    } rows[] = {
        {"arc, full grid", LithophaneShape::Arc, false, 0, -1},
        {"arc inside, frame, 0.05", LithophaneShape::Arc, true, 4, 0.05},
        {"cylinder, frame, full grid", LithophaneShape::Cylinder, false, 4, -1},
        {"cylinder, frame, 0.05", LithophaneShape::Cylinder, false, 4, 0.05},
        {"cylinder inside, 0.2", LithophaneShape::Cylinder, true, 0, 0.2},
        {"cylinder, lossless", LithophaneShape::Cylinder, false, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        LithophaneSettings s;
        s.shape = r.shape;
        s.reliefInside = r.inside;
        s.frame = r.frame;
        ReliefOptions base;
        base.values.Breite3D = 48; // a pitch of 2 around the cylinder
        base.adaptive = r.maxError >= 0;
        base.maxDeviation = std::max(r.maxError, 0.0);
        const Lithophane l = makeLithophane(pic, s, base);
        ASSERT_GT(l.radius, 0);
        const Triangles mesh = meshOf(l);
        ASSERT_EQ(pairedEdges(mesh.tris), "");
        EXPECT_GT(signedVolume(mesh.tris), 0);

        const Image16 &heights = l.source.levels16();
        const CoordinateMapping m{heights.width(),
                                  heights.height(),
                                  l.options.values.Breite3D,
                                  0,
                                  l.source.aspectRatio(),
                                  0,
                                  0,
                                  true};
        const bool ring = r.shape == LithophaneShape::Cylinder;
        const Bend bend(l.options.bending, m.X3D(m.W - 1), solidFrame(l.options, l.source.aspectRatio()).Zb,
                        l.options.values.Tiefe3D);
        // The part's box starts at the origin where the part reaches its outermost radius
        // (the relief may be thinner there), never below.
        double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
        for (const auto &t : mesh.tris)
            for (const Vec3 &c : t)
                for (int k = 0; k < 3; ++k)
                    low[k] = std::min(low[k], c[std::size_t(k)]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(low[k], -1e-9) << k;
            EXPECT_LE(low[k], s.maxThickness + 0.05 * l.radius) << k;
        }
        if (ring) {
            EXPECT_NEAR(m.X3D(m.W - 1), 48, 1e-12); // the width is the circumference
            EXPECT_NEAR(l.radius, 48 / (2 * M_PI), 1e-12);
        }
        const double span = s.maxThickness - s.minThickness;
        const double tolerance =
            r.maxError > 0 ? r.maxError + 1e-9 : l.chordError + (r.maxError < 0 ? 0 : span / 65535) + 1e-9;
        EXPECT_LE(l.chordError, r.maxError > 0 ? r.maxError / 2 : kDefaultChordMm);
        double worst = 0;
        for (int y = 0; y < m.H; ++y)
            for (int x = 0; x < (ring ? m.W - 1 : m.W); ++x) {
                const double thickness = s.minThickness + heights.pixel(x, y) / 65535.0 * span;
                const double expected = r.inside ? l.radius - thickness : l.radius + thickness;
                const double offset = ring ? 0 : m.X3D(m.W - 1) / 2;
                const std::vector<double> hits =
                    radialHits(mesh.tris, bend, (m.X3D(x) - offset) / l.radius, m.Y3D(y));
                ASSERT_FALSE(hits.empty()) << x << "," << y;
                const double relief = r.inside ? *std::min_element(hits.begin(), hits.end())
                                               : *std::max_element(hits.begin(), hits.end());
                worst = std::max(worst, std::abs(relief - expected));
            }
        EXPECT_LE(worst, tolerance);
    }
}

/// The backlit picture of a cylinder shows the picture once: the column the wrap repeats is
/// not shown twice.
TEST(Lithophane, BacklitPictureOfACylinderHasNoRepeatedColumn)
{
    const ReliefSource pic = ReliefSource::fromImage(picture());
    LithophaneSettings s;
    s.shape = LithophaneShape::Cylinder;
    ReliefOptions base;
    base.values.Breite3D = 48;
    const Lithophane l = makeLithophane(pic, s, base);
    EXPECT_EQ(l.source.width(), 25);
    const Raster<std::uint8_t> seen = l.source.withInput([&](const auto &in) {
        return backlitPicture(in, l.options, BacklitLight{s.attenuation, s.minThickness, s.maxThickness});
    });
    EXPECT_EQ(seen.width(), 24);
    EXPECT_EQ(seen.height(), 16);
}

/// Wider than the adaptive mesh's tiles, smooth waves that differ left and right of the seam, so
/// that the left and the right border would get vertices of their own: the wrap still joins
/// them edge for edge.
TEST(Lithophane, CylinderSeamJoinsOnAWidePicture)
{
    Bild waves(300, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            const double g =
                128 + 60 * std::sin(y * 0.4) * std::cos(x * 0.03) + 50 * std::sin(x * 0.011 * (y + 3));
            waves.setPixel(x, y, Grau2Color(std::uint8_t(std::clamp(g, 0.0, 255.0))));
        }
    const ReliefSource pic = ReliefSource::fromImage(waves);
    for (const double bound : {0.02, 0.1}) {
        for (const bool inside : {false, true}) {
            SCOPED_TRACE(std::to_string(bound) + (inside ? " inside" : " outside"));
            LithophaneSettings s;
            s.shape = LithophaneShape::Cylinder;
            s.reliefInside = inside;
            ReliefOptions base;
            base.values.Breite3D = 150;
            base.adaptive = true;
            base.maxDeviation = bound;
            const Lithophane l = makeLithophane(pic, s, base);
            const Triangles mesh = meshOf(l);
            EXPECT_EQ(pairedEdges(mesh.tris), "");
            EXPECT_GT(signedVolume(mesh.tris), 0);
        }
    }
}

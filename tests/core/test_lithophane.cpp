// SPDX-License-Identifier: GPL-3.0-or-later
#include "lithophane.h"

#include "backlit.h"
#include "coordinates.h"
#include "pipeline.h"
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
        Triangles mesh;
        l.source.withInput([&](const auto &in) { return BildAuslesen(in, l.options, mesh); });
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline.h"
#include "rastertraits.h"

#include "save.h"
#include "testhelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Runs gray images of a few pixels through BildAuslesen and compares the faces that come out with
// counts and corners worked out by hand, then covers the adaptive mesh and the saved files. Most
// tests go through runRelief, which collects the faces and also holds countFaces to the same
// number; tests needing another sink, an unusual aspect ratio or 16-bit heights call BildAuslesen
// themselves. Relief faces come first and the block's faces after them, so the tests index block
// faces from the relief count or from the end. No state passes from one test to the next.
ReliefOptions withoutCube()
{
    ReliefOptions o;
    // The cube is on by default and would add its 9 or 13 faces to the relief's own count.
    o.cube = false;
    return o;
}

// Keeps the faces beside the result, so a test can check corners and order as well as the reported
// count.
struct RunResult
{
    std::vector<TReal3DFace> faces;
    ReliefResult result;
};

// Collects one run in memory and checks two things on the way: the reported count equals the faces
// received, and countFaces predicts the same number. The checks are EXPECT, since gtest's ASSERT
// can't be used in a function that returns a value.
RunResult runRelief(const Bild &b, const ReliefOptions &o, std::uint8_t minG, std::uint8_t maxG,
                    const RowProgress &p = {})
{
    CollectingSink sink;
    // The image needs a height above 0 here: an empty one would make the ratio 0 / 0, so the test
    // with an empty image builds its own input.
    const ReliefInput in{b, double(b.width()) / double(b.height()), minG, maxG};
    RunResult l;
    l.result = BildAuslesen(in, o, sink, p);
    l.faces = sink.faces;
    EXPECT_EQ(l.result.faces, int(l.faces.size()));
    // A cancelled run stops early with fewer faces, while countFaces is given nothing of the
    // cancel, so the two are compared for complete runs only.
    if (!l.result.cancelled) {
        EXPECT_EQ(countFaces(in, o), l.result.faces) << "the face count must match the run";
    }
    return l;
}

// The column of corner 0 and the column of corner 1, from X with width W - 1 = span.
std::pair<int, int> columnsOf(const TReal3DFace &f, double width, int W)
{
    // At width 50 and W = 6 the columns lie 10 apart: X = 20 gives 20 / 50 * 5 = 2. Rounding to
    // nearest keeps a value such as 1.9999 from landing in the column before.
    return {int(std::lround(f[0] / width * (W - 1))), int(std::lround(f[3] / width * (W - 1)))};
}

} // namespace

// Fixes the order in which faces leave the walk. The width is 50, so the three columns lie at X =
// 0, 25 and 50, and the square image puts its rows at Y = 50, 25 and 0.
TEST(BildAuslesen, ThreeByThreeWalksRowsTopDownQuadsLeftToRight)
{
    const Bild b = grayImage({{0, 10, 20}, {30, 40, 50}, {60, 70, 80}});
    const RunResult l = runRelief(b, withoutCube(), 0, 80);
    // An ASSERT, because the loop below indexes four faces and must not run on a shorter list.
    ASSERT_EQ(l.faces.size(), 4u);
    const double top = 50.0, middle = 25.0; // Y of rows 0 and 1
    const double expected[4][2] = {{0, top}, {25, top}, {0, middle}, {25, middle}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.faces[std::size_t(i)][0], expected[i][0]);
        EXPECT_EQ(l.faces[std::size_t(i)][1], expected[i][1]);
    }
    // corner 3 of the first face is pixel (1, 1): gray 40 of 0..80, dark high -> Z = 1.5
    EXPECT_EQ(l.faces[0][11], 1.5);
}

// The block has 9 faces, and 4 inner walls more when the whole border lies at one level whose
// height differs from the rim's. Sunk, the rim is at the top of the relief; embossed, it is at 0.
// A mixed border gets no inner walls.
TEST(BildAuslesen, CubeAddsNineOrThirteenFaces)
{
    struct Case
    {
        const char *name;
        Bild image;
        bool darkHigh, embossed;
        // Includes the relief's four quads: 4 + 9 = 13 without inner walls, 4 + 13 = 17 with them.
        int faces;
    };
    const Bild brightBorder = grayImage({{200, 200, 200}, {200, 10, 200}, {200, 200, 200}});
    const Bild darkBorder = grayImage({{10, 10, 10}, {10, 200, 10}, {10, 10, 10}});
    const Bild mixedBorder = grayImage({{10, 200, 10}, {10, 100, 10}, {10, 10, 10}});
    const Case cases[] = {
        {"bright border, dark high, sunk: border at 0 under the rim", brightBorder, true, false, 17},
        {"dark border, dark high, sunk: border at the rim", darkBorder, true, false, 13},
        {"dark border, dark low, sunk", darkBorder, false, false, 17},
        {"dark border, dark high, embossed", darkBorder, true, true, 17},
        {"bright border, dark low, embossed", brightBorder, false, true, 17},
        {"bright border, dark high, embossed", brightBorder, true, true, 13},
        {"mixed border", mixedBorder, true, false, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReliefOptions o;
        o.darkHigh = c.darkHigh;
        o.embossed = c.embossed;
        EXPECT_EQ(runRelief(c.image, o, 10, 200).result.faces, c.faces);
    }
}

TEST(BildAuslesen, CubeCornersOfTheExample)
{
    // R = 3, B = 50, ratio 4:3, T = 3, G = 5.
    Bild b(4, 3, Grau2Color(100));
    // An inner pixel, so the border stays uniform at 100 while the gray range still runs from 0 to
    // 100.
    b.setPixel(1, 1, Grau2Color(0));
    ReliefOptions o;
    // Border all at the brightest gray, dark high, sunk: the border lies at Z = 0 under a rim
    // at 3, so the inner walls close the gap.
    const RunResult l = runRelief(b, o, 0, 100);
    // 4 x 3 pixels give 3 x 2 = 6 quads, so block faces start at index 6. Width 50 at ratio 4:3
    // gives a height of 37.5; with the rim of 3 the block spans -3 to 53 in X and -3 to 40.5 in Y,
    // and its bottom lies at 3 - 5 = -2.
    ASSERT_EQ(l.faces.size(), 6u + 13u);
    EXPECT_EQ(l.faces[6], (TReal3DFace{-3, -3, -2, 53, -3, -2, -3, 40.5, -2, 53, 40.5, -2}));
    EXPECT_EQ(l.faces[6 + 5], (TReal3DFace{53, 37.5, 3, -3, 37.5, 3, 53, 40.5, 3, -3, 40.5, 3}));
    // Indices 9 to 12 of the block are the inner walls. This one stands at X = 0 and runs from the
    // rim at Z = 3 down to the border at 0.
    EXPECT_EQ(l.faces[6 + 9], (TReal3DFace{0, 0, 3, 0, 0, 0, 0, 37.5, 3, 0, 37.5, 0}));
    EXPECT_EQ(l.faces[6 + 12], (TReal3DFace{0, 37.5, 0, 50, 37.5, 0, 0, 37.5, 3, 50, 37.5, 3}));

    // Embossed: the rim drops to 0 where the border already lies; no inner walls.
    o.embossed = true;
    const RunResult e = runRelief(b, o, 0, 100);
    ASSERT_EQ(e.faces.size(), 6u + 9u);
    // With the rim at 0 the total depth of 5 is measured from there, so the bottom moves from -2
    // to -5.
    EXPECT_EQ(e.faces[6][2], -5.0);
    EXPECT_EQ(e.faces[6 + 5][2], 0.0);
}

// Five quads become four faces. Quads 0 and 1 are level and merge into columns 0 to 2, the step
// from 10 to 20 stays alone, and of the two level quads after it the last one in the row is kept
// out of the strip, which leaves 3 to 4 and 4 to 5.
TEST(ViereckAusgeben, MergesTheWorkedExampleRow)
{
    const Bild b = grayImage({{10, 10, 10, 20, 20, 20}, {10, 10, 10, 20, 20, 20}});
    ReliefOptions o = withoutCube();
    o.optimise = true;
    const RunResult l = runRelief(b, o, 10, 20);
    ASSERT_EQ(l.faces.size(), 4u);
    const std::pair<int, int> expected[] = {{0, 2}, {2, 3}, {3, 4}, {4, 5}};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(columnsOf(l.faces[i], 50, 6), expected[i]) << i;
    // the level strip lies flat
    EXPECT_EQ(l.faces[0][2], l.faces[0][5]);
    // Corners 0, 1 and 3 at one Z: a strip joined across the step would have its right side at
    // another height.
    EXPECT_EQ(l.faces[0][2], l.faces[0][11]);
}

// A strip never takes in the last quad of its row. Hence a uniform row of five quads gives 2
// faces, and a 3 x 3 image gives 4: each row has one quad before its last, with nothing to merge
// with.
TEST(ViereckAusgeben, MergingCases)
{
    struct Case
    {
        const char *name;
        Bild image;
        int faces;
    };
    const Case cases[] = {
        {"two pixels wide never merges", grayImage({{5, 5}, {5, 5}, {5, 5}}), 2},
        {"a uniform row of five quads: strip plus last quad",
         grayImage({{5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5}}), 2},
        {"no equal neighbours: nothing merges", grayImage({{1, 2, 3, 4}, {4, 3, 2, 1}}), 3},
        {"runs never cross rows", grayImage({{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReliefOptions o = withoutCube();
        o.optimise = true;
        EXPECT_EQ(runRelief(c.image, o, 0, 255).result.faces, c.faces);
    }
}

// The face lists are compared whole and exactly, so the optimised path must give the same doubles
// in the same order, not just the same count.
TEST(ViereckAusgeben, WithoutEqualNeighboursOptimisationChangesNothing)
{
    const Bild b = grayImage({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}});
    ReliefOptions o = withoutCube();
    const RunResult plain = runRelief(b, o, 1, 15);
    o.optimise = true;
    const RunResult opt = runRelief(b, o, 1, 15);
    EXPECT_EQ(plain.faces, opt.faces);
}

// A quad is dropped as soon as one of its four corner pixels is 255. The merged case has four
// quads: the two touching the white pixel in column 3 go, and the two before them join into one
// face.
TEST(BildAuslesen, IgnoreWhitePixel)
{
    struct Case
    {
        const char *name;
        Bild image;
        bool optimise;
        int faces;
    };
    const Case cases[] = {
        {"one white pixel in the middle removes its four quads",
         grayImage({{0, 0, 0}, {0, 255, 0}, {0, 0, 0}}), false, 0},
        {"254 is not white", grayImage({{0, 0, 0}, {0, 254, 0}, {0, 0, 0}}), false, 4},
        {"white corner pixel removes one quad", grayImage({{255, 0, 0}, {0, 9, 0}, {0, 0, 0}}), false, 3},
        {"all white", grayImage({{255, 255}, {255, 255}}), false, 0},
        {"merged run ending at white drops the end quad", grayImage({{0, 0, 0, 255, 0}, {0, 0, 0, 0, 0}}),
         true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReliefOptions o = withoutCube();
        o.ignoreWhite = true;
        o.optimise = c.optimise;
        EXPECT_EQ(runRelief(c.image, o, 0, 255).result.faces, c.faces);
    }
    // the cube stays whatever the relief loses
    ReliefOptions o;
    o.ignoreWhite = true;
    // No relief face is left, but the block has all 13: the border lies at the single level, at
    // height 0 under the rim, so the inner walls are there too.
    EXPECT_EQ(runRelief(grayImage({{255, 255}, {255, 255}}), o, 255, 255).result.faces, 13);
}

// Progress is called after each row of quads with the rows done so far, starting at 1. The 5 x 4
// image has 3 rows of 4 quads, which makes 12 relief faces, and its single gray level brings the
// block's 13.
TEST(BildAuslesen, ProgressPerRowAndCancelWithoutCube)
{
    const Bild b(5, 4, Grau2Color(9));
    std::vector<std::pair<int, int>> calls;
    ReliefOptions o; // cube on
    const RunResult full = runRelief(b, o, 9, 9, [&](int done, int total) {
        calls.emplace_back(done, total);
        return true;
    });
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(full.result.faces, 12 + 13);

    // Cancelling at 3 answers false after the last row, when the relief is already complete: this
    // must still count as a cancel and leave out the block.
    for (int cancelAt : {1, 3}) {
        SCOPED_TRACE(cancelAt);
        const RunResult l = runRelief(b, o, 9, 9, [&](int done, int) { return done < cancelAt; });
        EXPECT_TRUE(l.result.cancelled);
        EXPECT_EQ(l.result.faces, 4 * cancelAt) << "no cube faces after a cancel";
    }
}

TEST(BildAuslesen, ImagesWithoutQuads)
{
    struct Case
    {
        const char *name;
        Bild image;
        // One call for each row of quads, even when the row holds none: 4 pixels high gives 3
        // calls. An empty image gives 0.
        int progressCalls;
    };
    const Case cases[] = {
        {"one pixel high", Bild(5, 1, Grau2Color(3)), 0},
        {"one pixel wide", Bild(1, 4, Grau2Color(3)), 3},
        {"empty", Bild(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        ReliefOptions o;
        CollectingSink sink;
        // Not through runRelief: the empty image has no height to divide by and takes the ratio 1.
        const ReliefInput in{c.image, c.image.height() ? double(c.image.width()) / c.image.height() : 1.0, 3,
                             3};
        const ReliefResult r = BildAuslesen(in, o, sink, [&](int, int) { return ++calls, true; });
        EXPECT_EQ(calls, c.progressCalls);
        // No squares, only the block: its 9 faces and, since the whole border (also the empty
        // one) lies at the single level, which is the brightest, the 4 inner walls.
        EXPECT_EQ(r.faces, 13);
        EXPECT_EQ(sink.faces.size(), 13u);
        for (const TReal3DFace &f : sink.faces)
            for (double v : f)
                EXPECT_TRUE(std::isfinite(v));
    }
}

// The lowest and highest gray are equal, so scaling by their difference would divide by zero. A
// NaN height fails here too, since it compares unequal to 0.
TEST(BildAuslesen, SingleGrayImageHasZeroHeights)
{
    const RunResult l = runRelief(Bild(3, 3, Grau2Color(128)), withoutCube(), 128, 128);
    for (const TReal3DFace &f : l.faces)
        EXPECT_TRUE(f[2] == 0 && f[5] == 0 && f[8] == 0 && f[11] == 0);
}

TEST(saveStatusText, ReportsFacesAndReduction)
{
    // Without optimisation the figure for the full grid (10000) is left out of the text. With it,
    // 1 - 1234 / 10000 gives 87.7 %.
    EXPECT_EQ(saveStatusText(FileFormat::IGES, QStringLiteral("C:\\out\\relief.igs"), 1234, false, 10000),
              QStringLiteral("IGES File C:\\out\\relief.igs saved with 1234 surfaces"));
    EXPECT_EQ(
        saveStatusText(FileFormat::IGES, QStringLiteral("C:\\out\\relief.igs"), 1234, true, 10000),
        QStringLiteral("IGES File C:\\out\\relief.igs saved with 1234 surfaces of 10000 not opt. surfaces = "
                       "87.7 % reduction"));
    // STL counts triangles, two per face, so 1234 becomes 2468, while the percentage still
    // compares faces. The name holds %2 on purpose: filling the text with chained arg() calls
    // would replace it by another value.
    EXPECT_EQ(saveStatusText(FileFormat::STL, QStringLiteral("a%2.stl"), 1234, true, 10000),
              QStringLiteral("STL File a%2.stl saved with 2468 surfaces of 10000 not opt. surfaces = 87.7 % "
                             "reduction"));
    // 2 x 2 image of two gray levels, cube without inner walls: 10 faces against 1 quad.
    const RunResult l = runRelief(
        grayImage({{0, 0}, {0, 9}}),
        [] {
            ReliefOptions o;
            o.optimise = true;
            return o;
        }(),
        0, 9);
    // One relief quad plus the 9 block faces; all four pixels are border and differ, so there are
    // no inner walls.
    EXPECT_EQ(l.result.faces, 10);
    // No negative reduction (it used to say "= -900.0 % reduction").
    EXPECT_EQ(saveStatusText(FileFormat::IGES, QStringLiteral("x.igs"), 10, true, 1),
              QStringLiteral("IGES File x.igs saved with 10 surfaces (the full grid has 1)"));
    // A full grid of 0 faces has no percentage, as it would be the divisor.
    EXPECT_FALSE(saveStatusText(FileFormat::IGES, QStringLiteral("x.igs"), 9, true, 0)
                     .contains(QStringLiteral("reduction")));
}

namespace {

// Levels stay within 120 +/- 100, so the cast to 8 bits can't wrap, and callers pass 20 and 220 as
// the gray range.
Bild waves(int W, int H)
{
    Bild b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t(120 + 100 * std::sin(x * 0.15) * std::cos(y * 0.11))));
    return b;
}

} // namespace

// Adaptive: the relief becomes single triangles within the bound, followed by the cube's faces
// exactly as the pixel walk has them.
TEST(BildAuslesen, AdaptiveTrianglesThenTheSameCube)
{
    const Bild b = waves(50, 40);
    ReliefOptions o;
    const RunResult pixel = runRelief(b, o, 20, 220);
    o.adaptive = true;
    o.maxDeviation = 0.05;
    const RunResult adaptive = runRelief(b, o, 20, 220);
    // Guards the unsigned subtraction below, which would wrap to a huge count with fewer than 9
    // faces.
    ASSERT_GT(adaptive.faces.size(), 9u);
    const std::size_t triangles = adaptive.faces.size() - 9;
    EXPECT_LT(triangles, std::size_t(49 * 39)) << "fewer triangles than quads";
    for (std::size_t i = 0; i < triangles; ++i) {
        const TReal3DFace &f = adaptive.faces[i];
        EXPECT_TRUE(f[6] == f[9] && f[7] == f[10] && f[8] == f[11]) << "a triangle: corners 2 and 3 coincide";
    }
    // Compared from the end, because the two runs have different numbers of relief faces in front
    // of the same 9 block faces.
    for (std::size_t k = 1; k <= 9; ++k)
        EXPECT_EQ(adaptive.faces[adaptive.faces.size() - k], pixel.faces[pixel.faces.size() - k]);
}

// 16-bit heights are meshed where they lie in the image (no copy of the levels): the surface
// the sink receives keeps the bound at every pixel, with the height that pixel has.
TEST(BildAuslesen, AdaptiveSixteenBitHeightsKeepTheBoundAtEveryPixel)
{
    const int W = 37, H = 29;
    Image16 img(W, H);
    std::uint16_t lo = 65535, hi = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Repeatable noise: the unsigned products wrap in a defined way, and h % 400 adds 0 to
            // 399 to the waves. Levels stay between 10000 and 50399, inside 16 bits, and
            // neighbours differ enough to test the bound.
            const unsigned h = (unsigned(x) * 374761393u + unsigned(y) * 668265263u) >> 7;
            const auto v = std::uint16_t(30000 + 20000 * std::sin(x * 0.3) * std::cos(y * 0.2) + h % 400);
            img.setPixel(x, y, v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    const ReliefInput16 in{img, double(W) / double(H), lo, hi};
    // With bound 0 the surface has to pass through every pixel's own height, up to rounding.
    for (double bound : {0.0, 0.02}) {
        SCOPED_TRACE("max deviation " + std::to_string(bound));
        ReliefOptions o;
        o.adaptive = true;
        o.maxDeviation = bound;
        o.cube = false;
        // Takes the triangles as nine doubles, three per corner, through addTriangle. A call to
        // add fails the test, since this run has no block and should send triangles alone.
        struct Triangles : FaceSink
        {
            void add(const TReal3DFace &) override
            {
                ADD_FAILURE() << "a face where triangles were expected";
            }
            void addTriangle(const Triangle &t) override { tris.push_back(t); }
            std::vector<Triangle> tris;
        } sink;
        BildAuslesen(in, o, sink);
        ASSERT_FALSE(sink.tris.empty());
        // Gives the position and height each pixel should have, from the same input and options as
        // the run.
        const CoordinateMapping k = coordinatesOf(in, o);
        double worst = 0;
        int reached = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double px = k.X3D(x), py = k.Y3D(y), pz = k.Z3D(img.pixel(x, y));
                for (const Triangle &t : sink.tris) {
                    // d is twice the triangle's signed area in the XY plane; l1 and l2 are the
                    // pixel's weights towards corners 1 and 2. For corners (0, 0), (1, 0), (0, 1)
                    // and the point (0.25, 0.5), d = 1, l1 = 0.25 and l2 = 0.5. Dividing by the
                    // signed d makes the weights independent of the winding.
                    const double d = (t[3] - t[0]) * (t[7] - t[1]) - (t[4] - t[1]) * (t[6] - t[0]);
                    const double l1 = ((px - t[0]) * (t[7] - t[1]) - (py - t[1]) * (t[6] - t[0])) / d;
                    const double l2 = ((t[3] - t[0]) * (py - t[1]) - (t[4] - t[1]) * (px - t[0])) / d;
                    // Pixels often lie exactly on a corner or an edge; without the margin,
                    // rounding could push one out of every triangle around it.
                    if (l1 < -1e-9 || l2 < -1e-9 || l1 + l2 > 1 + 1e-9)
                        continue;
                    const double z = t[2] + l1 * (t[5] - t[2]) + l2 * (t[8] - t[2]);
                    worst = std::max(worst, std::fabs(z - pz));
                    ++reached;
                    // The first triangle that holds the pixel settles it, so each pixel counts at
                    // most once and reached == W * H proves there is no gap.
                    break;
                }
            }
        EXPECT_EQ(reached, W * H);
        EXPECT_LE(worst, bound + 1e-9);
    }
}

// Through the save: ASCII and binary STL and IGES all carry the same triangles, the files pass
// the strict checkers, and the status text reports triangles and the reduction.
TEST(saveRelief, AdaptiveMeshInEveryFormat)
{
    QTemporaryDir dir;
    const Bild b = waves(80, 60);
    ReliefOptions o;
    o.adaptive = true;
    o.maxDeviation = 0.02;
    const ReliefInput in{b, 80.0 / 60.0, 20, 220};
    const QString stl = dir.filePath(QStringLiteral("a.stl")), stlb = dir.filePath(QStringLiteral("b.stl")),
                  igs = dir.filePath(QStringLiteral("a.igs"));
    const ReliefResult rs = saveRelief(in, o, FileFormat::STL, stl, QString());
    const ReliefResult rb = saveRelief(in, o, FileFormat::StlBinary, stlb, QString());
    const ReliefResult ri = saveRelief(in, o, FileFormat::IGES, igs, QStringLiteral("b.bmp"));
    // 3MF holds closed solids only: compared with the binary STL of the same solid.
    ReliefOptions solid = o;
    solid.solid = true;
    const ReliefResult r3 = saveRelief(in, solid, FileFormat::ThreeMf, dir.filePath(QStringLiteral("a.3mf")),
                                       QStringLiteral("b.bmp"));
    const ReliefResult rsolid =
        saveRelief(in, solid, FileFormat::StlBinary, dir.filePath(QStringLiteral("solid.stl")), QString());
    // Compared with a solid STL, not with the files above, which were saved without the solid
    // option.
    EXPECT_EQ(r3.triangles, rsolid.triangles) << "3MF carries the same triangles";
    EXPECT_EQ(rs.triangles, rb.triangles);
    EXPECT_EQ(rs.faces, ri.faces);
    EXPECT_EQ(rs.triangles, rs.faces - 9 + 2 * 9) << "one triangle per relief face, two per cube face";
    QFile f(stlb);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle, so its size
    // alone shows how many were written.
    EXPECT_EQ(f.size(), 84 + 50 * rb.triangles);
    // The strict checkers read text files; the binary STL is checked by its size above.
    for (const auto &[checker, file] : {std::pair{"stl_struct.py", stl}, std::pair{"iges_struct.py", igs}}) {
        const int rc = runChecker(checker, file.toStdString());
        // A result of -1 is passed over; any other code but 0 fails the test.
        if (rc != -1) {
            EXPECT_EQ(rc, 0) << checker << " " << file.toStdString();
        }
    }
    // The grid is passed in quads and doubled for the text: 1234 of 20000 triangles is a reduction
    // of 93.8 %.
    const QString text = adaptiveStatusText(FileFormat::STL, QStringLiteral("a.stl"), 1234, 10000);
    EXPECT_EQ(text,
              QStringLiteral(
                  "STL File a.stl saved with 1234 triangles of 20000 for the full grid = 93.8 % reduction"));
    EXPECT_TRUE(adaptiveStatusText(FileFormat::ThreeMf, QStringLiteral("a.3mf"), 1, 1)
                    .startsWith(QStringLiteral("3MF File")));
}

TEST(saveRelief, AdaptiveCancelLeavesNoFile)
{
    QTemporaryDir dir;
    Bild b(300, 300);
    // Noise in place of waves: the product wraps at 32 bits and the shift keeps its top byte, a
    // level from 0 to 255, so there are few flat areas to simplify.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t((x * 7919u + y * 104729u) * 2654435761u >> 24)));
    ReliefOptions o;
    o.adaptive = true;
    const QString target = dir.filePath(QStringLiteral("a.stl"));
    // The callback refuses at its first call, so the cancel comes as early as progress allows.
    const ReliefResult r = saveRelief(ReliefInput{b, 1.0, 0, 255}, o, FileFormat::StlBinary, target,
                                      QString(), [](int, int) { return false; });
    EXPECT_TRUE(r.cancelled);
    // Hidden files are listed as well, so a temporary file left behind would show up, not only the
    // target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

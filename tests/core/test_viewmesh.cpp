// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewmesh.h"

#include "testhelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

Bild hills(int w, int h)
{
    Bild b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t(127 + 120 * std::sin(x * 0.05) * std::cos(y * 0.04))));
    return b;
}

std::set<std::pair<std::uint32_t, std::uint32_t>> edgeSet(const ViewMesh::Wire &w)
{
    std::set<std::pair<std::uint32_t, std::uint32_t>> s;
    for (std::size_t i = 0; i < w.edges.size(); i += 2)
        s.insert(std::minmax(w.edges[i], w.edges[i + 1]));
    return s;
}

} // namespace

/// Faces split into two triangles that keep the face's normal; the wire shows each outline edge
/// once and never the diagonal.
TEST(ViewMesh, FacesBecomeTrianglesWithTheirOutline)
{
    ReliefOptions noCube;
    noCube.cube = false;
    ViewMesh flat;
    BildAuslesen(ReliefInput{grayImage({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}), 1.0, 9, 9}, noCube, flat);
    ASSERT_EQ(flat.triangleCount(), 8u);
    const ViewMesh::Wire w = flat.wire(PreviewBox{});
    EXPECT_EQ(w.positions.size(), 9u * 3); // the nine nodes, shared
    EXPECT_EQ(w.edges.size(), 12u * 2);    // the unit edges of a 3 x 3 grid, no diagonal
    EXPECT_EQ(edgeSet(w).size(), 12u);
    for (const ViewMesh::SolidVertex &v : flat.solidVertices(flat.box())) {
        EXPECT_EQ(v.normal[2], 1.0f);
        EXPECT_EQ(v.colour[1], 255); // no depth: full green
    }

    // A triangle keeps its three edges; positions are shifted by the box's half extents.
    ViewMesh one;
    one.addTriangle({0, 0, 0, 4, 0, 0, 0, 2, 1});
    PreviewBox box;
    box.grow(4, 2, 1);
    const ViewMesh::Wire t = one.wire(box);
    EXPECT_EQ(t.edges.size(), 6u);
    const auto s = one.solidVertices(box);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].position[0], 2.0f);
    EXPECT_EQ(s[1].position[1], -1.0f);
    EXPECT_EQ(s[1].position[2], -0.5f);
    const float n[3] = {s[0].normal[0], s[0].normal[1], s[0].normal[2]};
    EXPECT_NEAR(n[0], 0, 1e-7);
    EXPECT_NEAR(n[1], -1 / std::sqrt(5.0f), 1e-6); // (4,0,0) x (0,2,1) = (0,-4,8), normalised
    EXPECT_NEAR(n[2], 2 / std::sqrt(5.0f), 1e-6);
}

/// The view mesh is the adaptive mesh of the run's options: fewer triangles for a larger bound,
/// the same extent as the face-by-face run, and a reduced copy for the coarse mesh.
TEST(ViewMesh, BuiltFromTheAdaptiveMeshOverTheSameExtent)
{
    const Bild b = hills(200, 150);
    const ReliefInput in{b, 200.0 / 150.0, 7, 247};
    PreviewMesh full;
    BildAuslesen(in, ReliefOptions{}, full);

    std::size_t last = SIZE_MAX;
    for (double t : {0.0, 0.02, 0.08, 0.3}) {
        ViewMesh m;
        ViewMeshRequest r;
        r.tolerance = t;
        ASSERT_TRUE(buildViewMesh(in, r, m));
        EXPECT_EQ(m.tolerance(), t);
        EXPECT_LT(m.triangleCount(), last) << t;
        last = m.triangleCount();
        // The block's corners span the box; the relief's inner nodes do not move it.
        EXPECT_EQ(m.box(), full.box()) << t;
    }

    ViewMesh coarse;
    ViewMeshRequest r;
    r.reduction = reductionFactor(200, 150, 500);
    ASSERT_EQ(r.reduction, 8);
    ASSERT_TRUE(buildViewMesh(in, r, coarse));
    EXPECT_LE(coarse.triangleCount(), 2u * 24 * 18 + 26); // the reduced grid's quads, and the block
    EXPECT_EQ(coarse.box(), full.box());

    // 16-bit heights and a cancel.
    Image16 deep(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            deep.setPixel(x, y, std::uint16_t(x * 1000 + y * 7));
    ViewMesh m16;
    EXPECT_TRUE(buildViewMesh(ReliefInput16{deep, 40.0 / 30.0, 0, 39203}, ViewMeshRequest{}, m16));
    EXPECT_GT(m16.triangleCount(), 0u);
    ViewMesh stopped;
    EXPECT_FALSE(buildViewMesh(in, ViewMeshRequest{}, stopped, [](int, int) { return false; }));
}

/// Half a pixel, rounded down to a power of two times the level step; below one step lossless.
TEST(ViewMesh, ToleranceForTheView)
{
    struct Row
    {
        double unitsPerPixel, step, expected;
    } rows[] = {
        {0.13, 0.01, 0.04},    // 0.065 = 6.5 steps: 4 steps
        {0.16, 0.01, 0.08},    // exactly 8 steps
        {0.019, 0.01, 0.0},    // under one step: lossless
        {0.02, 0.01, 0.01},    // one step
        {0.5, 0.0, 0.25},      // a flat relief takes the half pixel as it is
        {0.0, 0.01, 0.0},      // no scale: lossless
        {HUGE_VAL, 0.01, 0.0}, // nonsense: lossless
    };
    for (const Row &r : rows)
        EXPECT_DOUBLE_EQ(viewTolerance(r.unitsPerPixel, r.step), r.expected) << r.unitsPerPixel;
}

/// The estimate that keeps noise from costing minutes: every pixel of noise is rough, a plane
/// and a gentle curve none; a step counts the pixels along it.
TEST(ViewMesh, EstimatedTriangles)
{
    Bild noise(300, 200), plane(300, 200), step(300, 200);
    std::uint32_t seed = 7;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, Grau2Color(std::uint8_t(seed >> 24)));
            plane.setPixel(x, y, Grau2Color(std::uint8_t((x + 2 * y) / 3)));
            step.setPixel(x, y, Grau2Color(x < 150 ? 10 : 200));
        }
    EXPECT_GT(estimatedTriangles(noise, 4.0), 0.9 * 2 * 300 * 200);
    EXPECT_EQ(estimatedTriangles(plane, 1.0), 0.0);
    // The two columns beside the step, of 298 x 198 sampled pixels.
    EXPECT_NEAR(estimatedTriangles(step, 4.0), 2.0 * 2 * 198 / (298.0 * 198) * 300 * 200, 1e-6);
    Image16 deep(50, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            deep.setPixel(x, y, std::uint16_t((x % 2) * 60000));
    EXPECT_GT(estimatedTriangles(deep, 1000.0), 0.9 * 2 * 50 * 40);
}

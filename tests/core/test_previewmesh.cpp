// SPDX-License-Identifier: GPL-3.0-or-later
#include "previewmesh.h"

#include "testhelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <vector>

namespace {

/// Hills over the whole gray range, the same for every run.
Bild hills(int w, int h)
{
    Bild b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t(127 + 120 * std::sin(x * 0.3) * std::cos(y * 0.23))));
    return b;
}

struct Case
{
    const char *name;
    int w, h;
    bool cube, optimise, solid, ignoreWhite;
};

std::vector<TReal3DFace> runInto(const Case &c, FaceSink &mesh)
{
    Bild b = hills(c.w, c.h);
    // A level plateau to merge and white pixels to leave out.
    for (int x = 1; x < c.w - 1; ++x)
        b.setPixel(x, 1, Grau2Color(200));
    b.setPixel(c.w / 2, c.h / 2, kWhite);
    ReliefOptions o;
    o.cube = c.cube;
    o.optimise = c.optimise;
    o.solid = c.solid;
    o.ignoreWhite = c.ignoreWhite;
    const ReliefInput in{b, double(c.w) / c.h, 0, 255};
    CollectingSink all;
    BildAuslesen(in, o, all);
    BildAuslesen(in, o, mesh);
    return all.faces;
}

class PreviewMeshFaces : public ::testing::TestWithParam<Case>
{
};

// The case by its name: the default would print the struct's bytes, its name's address among
// them, which differ from build to build.
[[maybe_unused]] void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

/// The mesh gives back every face exactly as received, in order, whatever the run made: block
/// faces, merged faces, triangles of the solid, holes, and more corners than one run of 16-bit
/// indices reaches.
TEST_P(PreviewMeshFaces, KeepsEveryFaceExactly)
{
    PreviewMesh mesh;
    const std::vector<TReal3DFace> faces = runInto(GetParam(), mesh);
    ASSERT_EQ(mesh.faceCount(), faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i)
        ASSERT_EQ(mesh.face(i), faces[i]) << "face " << i;

    // Every face has a corner-0 vertex of its own: the one that lights it.
    std::set<std::uint32_t> lighting;
    for (std::size_t i = 0; i < mesh.faceCount(); ++i)
        lighting.insert(mesh.quad(i)[3]);
    EXPECT_EQ(lighting.size(), mesh.faceCount());

    // All indices of a run reach 16 bits from its base; runs start where they say.
    for (std::size_t r = 0; r < mesh.runs().size(); ++r) {
        EXPECT_EQ(mesh.runs()[r].firstFace > 0, r > 0);
        if (r > 0) {
            EXPECT_GT(mesh.runs()[r].firstFace, mesh.runs()[r - 1].firstFace);
        }
    }
    for (std::size_t i = 0; i < mesh.faceCount(); ++i)
        for (std::uint32_t v : mesh.quad(i))
            ASSERT_LT(v, mesh.vertexCount());
}

INSTANTIATE_TEST_SUITE_P(Runs, PreviewMeshFaces,
                         ::testing::Values(Case{"relief", 12, 10, false, false, false, false},
                                           Case{"block", 12, 10, true, false, false, false},
                                           Case{"merged", 12, 10, true, true, false, false},
                                           Case{"watertight", 12, 10, true, false, true, false},
                                           Case{"ignoreWhite", 12, 10, false, false, false, true},
                                           Case{"severalRuns", 300, 260, true, false, false, false}),
                         [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

/// A relief of W x H pixels shares its corners: W x H vertices for (W - 1) x (H - 1) faces.
TEST(PreviewMesh, ReliefSharesEveryCorner)
{
    PreviewMesh mesh;
    runInto(Case{"", 40, 30, false, false, false, false}, mesh);
    EXPECT_EQ(mesh.faceCount(), 39u * 29u);
    EXPECT_EQ(mesh.vertexCount(), 40u * 30u);
    EXPECT_EQ(mesh.runs().size(), 1u);
}

/// Beyond 65536 corners the faces come in several runs; a block face reaching back to the first
/// corners gets copies of them, so nothing needs more than 16 bits.
TEST(PreviewMesh, LargeReliefComesInRuns)
{
    PreviewMesh mesh;
    runInto(Case{"", 300, 260, true, false, false, false}, mesh);
    EXPECT_GT(mesh.runs().size(), 1u);
    EXPECT_GE(mesh.vertexCount(), 300u * 260u);
    // Shared all the same (the welding table may lose a few to collisions).
    EXPECT_LT(mesh.vertexCount(), 300u * 260u * 101u / 100u);
}

/// The box grows by corner 0 of each face only and always holds the origin.
TEST(PreviewMesh, BoxGrowsByCornerZeroOnly)
{
    struct Row
    {
        std::vector<TReal3DFace> faces;
        PreviewBox box;
    };
    const Row rows[] = {
        {{}, {0, 0, 0, 0, 0, 0}},
        {{{4, 6, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {0, 0, 0, 4, 6, 2}},
        {{{1, 1, 1, 90, 90, 90, -90, -90, -90, 50, -50, 70}}, {0, 0, 0, 1, 1, 1}},
        {{{2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {-3, -1, -5, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
         {-3, -1, -5, 2, 3, 1}},
    };
    for (const Row &row : rows) {
        PreviewMesh mesh;
        for (const TReal3DFace &f : row.faces)
            mesh.add(f);
        EXPECT_EQ(mesh.box(), row.box);
        EXPECT_EQ(mesh.box().halfWidth(), (row.box.maxX - row.box.minX) / 2);
        EXPECT_EQ(mesh.box().halfHeight(), (row.box.maxY - row.box.minY) / 2);
        EXPECT_EQ(mesh.box().halfDepth(), (row.box.maxZ - row.box.minZ) / 2);
    }
}

/// What the buffers receive: each position shifted by the half extents and rounded once, each
/// face's normal and depth shade at its corner 0.
TEST(PreviewMesh, VerticesCarryTheirFacesLight)
{
    PreviewMesh mesh;
    const std::vector<TReal3DFace> faces = runInto(Case{"", 12, 10, true, false, false, false}, mesh);
    std::vector<float> v(mesh.vertexCount() * PreviewMesh::kFloatsPerVertex);
    std::vector<float> colours(mesh.vertexCount() * 3);
    mesh.writeVertices(v.data());
    mesh.writeDepthColours(colours.data());
    const PreviewBox &b = mesh.box();
    const int order[4] = {1, 3, 2, 0};
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const TReal3DFace &f = faces[i];
        const auto q = mesh.quad(i);
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t k = std::size_t(order[j]);
            const float *p = &v[q[j] * PreviewMesh::kFloatsPerVertex];
            EXPECT_EQ(p[0], float(f[3 * k] - b.halfWidth()));
            EXPECT_EQ(p[1], float(f[3 * k + 1] - b.halfHeight()));
            EXPECT_EQ(p[2], float(f[3 * k + 2] - b.halfDepth()));
        }
        const auto n = PreviewMesh::normal(f);
        const float *nv = &v[q[3] * PreviewMesh::kFloatsPerVertex + 3];
        EXPECT_EQ(nv[0], float(n[0]));
        EXPECT_EQ(nv[1], float(n[1]));
        EXPECT_EQ(nv[2], float(n[2]));
        EXPECT_EQ(colours[q[3] * 3], 0.0f);
        EXPECT_EQ(colours[q[3] * 3 + 1], PreviewMesh::depthGreen(f[5], b.halfDepth()));
        EXPECT_EQ(colours[q[3] * 3 + 2], 0.0f);
    }
}

TEST(PreviewMesh, DepthGreen)
{
    EXPECT_EQ(PreviewMesh::depthGreen(0.0, 1.5), 1.0f); // the lowest point is brightest
    EXPECT_EQ(PreviewMesh::depthGreen(1.5, 1.5), 0.6f); // middle
    EXPECT_EQ(PreviewMesh::depthGreen(3.0, 1.5), 0.2f); // the highest point is darkest
    EXPECT_EQ(PreviewMesh::depthGreen(0.0, 0.0), 1.0f); // no depth: all at the brightest
}

TEST(PreviewMesh, Normal)
{
    struct Row
    {
        TReal3DFace face;
        std::array<double, 3> n;
    };
    const double r = std::sqrt(0.5);
    const Row rows[] = {
        // Relief faces: corner 1 right of corner 0, corner 2 below it (smaller Y).
        {{0, 1, 2, 1, 1, 2, 0, 0, 2, 1, 0, 2}, {0, 0, 1}},              // flat: faces the viewer
        {{0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1}, {-r, 0, r}},             // rising to the right leans left
        {{-3, -3, -2, 53, -3, -2, -3, 53, -2, 53, 53, -2}, {0, 0, -1}}, // bottom plate faces down
        {{-3, -3, 3, -3, -3, -2, -3, 53, 3, -3, 53, -2}, {-1, 0, 0}},   // outer wall at X = -R faces -X
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1}},              // degenerate: +Z
    };
    for (const Row &row : rows) {
        const auto n = PreviewMesh::normal(row.face);
        for (std::size_t a = 0; a < 3; ++a)
            EXPECT_NEAR(n[a], row.n[a], 1e-15);
    }
}

/// Each pixel of the reduced copy is the rounded mean of its block; the blocks at the right and
/// bottom edge are smaller.
TEST(ReducedImage, AveragesBlocks)
{
    const Bild b = grayImage({{0, 10, 100, 101, 255}, {20, 30, 200, 200, 255}, {7, 8, 9, 250, 0}});
    const Bild k = reducedImage(b, 2);
    ASSERT_EQ(k.width(), 3);
    ASSERT_EQ(k.height(), 2);
    const int expected[2][3] = {{15, 150, 255}, {8, 130, 0}}; // 60/4, 601/4 rounded, 255; 15/2 up
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(k.pixel(x, y), Grau2Color(std::uint8_t(expected[y][x])));
    EXPECT_EQ(reductionFactor(1000, 1000, 40000), 5);   // 199 x 199 quads
    EXPECT_EQ(reductionFactor(1000, 1000, 2000000), 1); // small enough already
    EXPECT_EQ(reductionFactor(3, 1000, 10), 2);         // never below 2 pixels across
}

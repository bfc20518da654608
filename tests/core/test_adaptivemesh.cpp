// SPDX-License-Identifier: GPL-3.0-or-later
#include "adaptivemesh.h"
#include "testhelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A generated test image: levels and, optionally, which quads are kept.
struct Grid
{
    int W = 0, H = 0;
    std::vector<std::uint8_t> z;
    std::vector<std::uint8_t> kept; // empty: all
    int tileSide = 0;

    std::uint8_t &at(int x, int y) { return z[std::size_t(y) * std::size_t(W) + std::size_t(x)]; }
    HeightGrid view() const
    {
        HeightGrid g;
        g.width = W;
        g.height = H;
        g.levels8 = z.data();
        g.keptQuads = kept.empty() ? nullptr : kept.data();
        g.tileSide = tileSide;
        return g;
    }
};

Grid make(int W, int H, const std::function<int(int, int)> &f)
{
    Grid g;
    g.W = W;
    g.H = H;
    g.z.resize(std::size_t(W) * std::size_t(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g.at(x, y) = std::uint8_t(std::clamp(f(x, y), 0, 255));
    return g;
}

// Quads touching pure white are left out, as "Ignore white pixel" does it.
Grid withWhiteLeftOut(Grid g)
{
    g.kept.assign(std::size_t(g.W - 1) * std::size_t(g.H - 1), 1);
    for (int y = 0; y + 1 < g.H; ++y)
        for (int x = 0; x + 1 < g.W; ++x)
            if (g.at(x, y) == 255 || g.at(x + 1, y) == 255 || g.at(x, y + 1) == 255 ||
                g.at(x + 1, y + 1) == 255)
                g.kept[std::size_t(y) * std::size_t(g.W - 1) + std::size_t(x)] = 0;
    return g;
}

unsigned hashNoise(int x, int y)
{
    unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// The mesh as a table of vertices (column, row) and triangles of vertex indices, a vertex for
// each node some triangle has as a corner, in the order they first come.
struct Flat
{
    std::vector<std::int32_t> points, triangles;
};
Flat flat(const AdaptiveMesh &m)
{
    Flat f;
    std::map<std::pair<int, int>, std::int32_t> index;
    m.forEachTriangle([&](const MeshCorner(&c)[3]) {
        for (const MeshCorner &p : c) {
            const auto [it, added] = index.try_emplace({p.x, p.y}, std::int32_t(f.points.size() / 2));
            if (added) {
                f.points.push_back(p.x);
                f.points.push_back(p.y);
            }
            f.triangles.push_back(it->second);
        }
        return true;
    });
    return f;
}

struct Image
{
    std::string name;
    Grid grid;
};

std::vector<Image> images()
{
    std::vector<Image> v;
    v.push_back({"smooth", make(41, 29, [](int x, int y) {
                     return int(std::lround(120 + 60 * std::sin(x * 0.21) * std::cos(y * 0.17) + x));
                 })});
    v.push_back({"plateaus", make(37, 33, [](int x, int y) {
                     return ((x / 9) + (y / 7)) % 3 * 80 +
                            ((x - 18) * (x - 18) + (y - 16) * (y - 16) < 60 ? 15 : 0);
                 })});
    // strokes of a letter-like shape on white, one to three pixels wide
    v.push_back({"text", make(48, 24, [](int x, int y) {
                     const bool stroke = (x % 11 < 2 && y > 3 && y < 20) || (y == 11 && x > 5 && x < 40) ||
                                         (std::abs(x - 2 * y) < 2 && x > 20) || (x == 44 && y % 3 != 0);
                     return stroke ? 20 + (x * 3 + y) % 40 : 255;
                 })});
    v.push_back({"noise", make(31, 27, [](int x, int y) { return int(hashNoise(x, y) % 256); })});
    v.push_back({"single gray", make(13, 9, [](int, int) { return 77; })});
    v.push_back({"one pixel wide", make(1, 17, [](int, int y) { return y * 9; })});
    v.push_back({"two pixels wide", make(2, 23, [](int x, int y) { return int(hashNoise(x, y) % 200); })});
    v.push_back({"one row of quads", make(19, 2, [](int x, int y) { return (x * 37 + y * 101) % 256; })});
    Image holes{"text, white left out", withWhiteLeftOut(v[2].grid)};
    v.push_back(holes);
    // white specks and a white frame inside a smooth image: holes, islands, single left-out quads
    v.push_back({"noise with white specks left out", withWhiteLeftOut(make(33, 25, [](int x, int y) {
                     if (hashNoise(x + 7, y) % 9 == 0 || (x > 10 && x < 22 && (y == 6 || y == 18)))
                         return 255;
                     return int(hashNoise(x, y) % 200);
                 }))});
    v.push_back({"everything white left out", withWhiteLeftOut(make(6, 5, [](int, int) { return 255; }))});
    return v;
}

// The independent check: rasterises every triangle over the grid with plain double arithmetic.
// Two sample points of each quad (at positions no line through two grid nodes passes) must be
// covered exactly once if the quad is kept and never if not; the triangles' areas must add up to
// the kept quads'; every node of a kept quad must be reached, and the surface there must lie
// within the bound of its level. Returns an empty string when all holds.
std::string checkMesh(const Grid &g, const AdaptiveMesh &mesh, double bound)
{
    // each tile's corners in one of the two forms, the short one exactly where it can hold them
    for (const AdaptiveMesh::Piece &p : mesh.pieces) {
        if (!p.corners16.empty() && !p.corners32.empty())
            return "a tile with corners in both forms";
        if ((p.corners16.size() + p.corners32.size()) % 3 != 0)
            return "a tile whose corners are not whole triangles";
        if (!p.corners32.empty() && p.width <= 256 && (g.tileSide > 0 ? g.tileSide : 129) <= 256)
            return "four bytes a corner in a tile that two can hold";
    }
    const Flat m = flat(mesh);
    const int W = g.W, H = g.H;
    if (W < 2 || H < 2)
        return m.triangles.empty() ? std::string() : "triangles on an image without quads";
    const double samples[2][2] = {{0.2718281, 0.5772156}, {0.7071067, 0.3183098}};
    std::vector<int> cover(std::size_t(W - 1) * std::size_t(H - 1) * 2, 0);
    std::vector<unsigned char> reached(std::size_t(W) * std::size_t(H), 0);
    double area = 0, worst = 0;
    auto level = [&](int x, int y) { return double(g.z[std::size_t(y) * std::size_t(W) + std::size_t(x)]); };
    for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
        double x[3], y[3], h[3];
        for (int k = 0; k < 3; ++k) {
            const auto v = std::size_t(m.triangles[t + std::size_t(k)]);
            if (v * 2 + 1 >= m.points.size())
                return "vertex index out of range";
            const int px = m.points[2 * v], py = m.points[2 * v + 1];
            if (px < 0 || py < 0 || px >= W || py >= H)
                return "vertex outside the grid";
            x[k] = px;
            y[k] = py;
            h[k] = level(px, py);
        }
        const double d = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        if (!(d < 0))
            return "triangle not clockwise in (column, row) or degenerate";
        area += -d / 2;
        auto bary = [&](double px, double py, double l[3]) {
            l[0] = ((x[1] - px) * (y[2] - py) - (y[1] - py) * (x[2] - px)) / d;
            l[1] = ((x[2] - px) * (y[0] - py) - (y[2] - py) * (x[0] - px)) / d;
            l[2] = 1 - l[0] - l[1];
        };
        const int x0 = int(std::min({x[0], x[1], x[2]})), x1 = int(std::max({x[0], x[1], x[2]}));
        const int y0 = int(std::min({y[0], y[1], y[2]})), y1 = int(std::max({y[0], y[1], y[2]}));
        for (int qy = y0; qy <= y1; ++qy)
            for (int qx = x0; qx <= x1; ++qx) {
                double l[3];
                bary(qx, qy, l);
                if (l[0] >= -1e-12 && l[1] >= -1e-12 && l[2] >= -1e-12) {
                    reached[std::size_t(qy) * std::size_t(W) + std::size_t(qx)] = 1;
                    worst =
                        std::max(worst, std::fabs(l[0] * h[0] + l[1] * h[1] + l[2] * h[2] - level(qx, qy)));
                }
                if (qx >= W - 1 || qy >= H - 1)
                    continue;
                for (int s = 0; s < 2; ++s) {
                    bary(qx + samples[s][0], qy + samples[s][1], l);
                    if (l[0] > 0 && l[1] > 0 && l[2] > 0)
                        ++cover[(std::size_t(qy) * std::size_t(W - 1) + std::size_t(qx)) * 2 +
                                std::size_t(s)];
                }
            }
    }
    double keptArea = 0;
    for (int qy = 0; qy + 1 < H; ++qy)
        for (int qx = 0; qx + 1 < W; ++qx) {
            const std::size_t q = std::size_t(qy) * std::size_t(W - 1) + std::size_t(qx);
            const bool kept = g.kept.empty() || g.kept[q];
            keptArea += kept ? 1 : 0;
            for (int s = 0; s < 2; ++s)
                if (cover[q * 2 + std::size_t(s)] != (kept ? 1 : 0))
                    return "quad " + std::to_string(qx) + "," + std::to_string(qy) + " covered " +
                           std::to_string(cover[q * 2 + std::size_t(s)]) + " times";
            if (kept)
                for (int cy = qy; cy <= qy + 1; ++cy)
                    for (int cx = qx; cx <= qx + 1; ++cx)
                        if (!reached[std::size_t(cy) * std::size_t(W) + std::size_t(cx)])
                            return "node " + std::to_string(cx) + "," + std::to_string(cy) +
                                   " in no triangle";
        }
    // With every quad kept, the mesh must be one piece of surface: each edge inside the grid
    // shared by two triangles in opposite directions, so no vertex sits on another triangle's
    // side (where tiles meet, say) and the solid's walls find the same vertices.
    if (g.kept.empty()) {
        std::vector<std::array<std::int32_t, 3>> tris;
        for (std::size_t t = 0; t < m.triangles.size(); t += 3)
            tris.push_back({m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]});
        const std::string edges =
            pairedEdges<std::int32_t>(tris, [&](const std::int32_t &a, const std::int32_t &b) {
                const int ax = m.points[2 * std::size_t(a)], ay = m.points[2 * std::size_t(a) + 1];
                const int bx = m.points[2 * std::size_t(b)], by = m.points[2 * std::size_t(b) + 1];
                return (ax == bx && (ax == 0 || ax == W - 1)) || (ay == by && (ay == 0 || ay == H - 1));
            });
        if (!edges.empty())
            return edges + " inside the grid";
    }
    if (std::fabs(area - keptArea) > 1e-9)
        return "triangles cover " + std::to_string(area) + " quads' area, not " + std::to_string(keptArea);
    if (worst > bound + 1e-9)
        return "a node lies " + std::to_string(worst) + " levels from the surface, bound " +
               std::to_string(bound);
    return {};
}

} // namespace

TEST(AdaptiveMesh, KeepsTheBoundAndCoversExactlyTheKeptQuads)
{
    const double bounds[] = {0, 0.5, 3, 1000};
    // whole, and cut into tiles of 5 and 12 nodes a side (large images are meshed in tiles)
    const int tileSides[] = {0, 5, 12};
    for (Image img : images())
        for (int side : tileSides)
            for (double bound : bounds) {
                img.grid.tileSide = side;
                const AdaptiveMesh m = buildAdaptiveMesh(img.grid.view(), bound);
                EXPECT_FALSE(m.cancelled);
                EXPECT_EQ(checkMesh(img.grid, m, bound), "")
                    << img.name << ", tiles " << side << ", bound " << bound;
            }
}

// Tiles run on several cores at once, but are joined in their order: the same mesh every time.
// Their shared sides cost only the vertices the bound needs there.
TEST(AdaptiveMesh, TilesGiveTheSameMeshEveryTimeAndFewExtraTriangles)
{
    Grid g = make(181, 157, [](int x, int y) {
        return int(std::lround(128 + 90 * std::sin(x * 0.05) * std::cos(y * 0.04) + (hashNoise(x, y) % 3)));
    });
    const std::size_t whole = buildAdaptiveMesh(g.view(), 2).triangleCount();
    g.tileSide = 40;
    const AdaptiveMesh first = buildAdaptiveMesh(g.view(), 2);
    EXPECT_EQ(checkMesh(g, first, 2), "");
    for (int run = 0; run < 3; ++run) {
        const Flat again = flat(buildAdaptiveMesh(g.view(), 2)), before = flat(first);
        EXPECT_EQ(again.triangles, before.triangles);
        EXPECT_EQ(again.points, before.points);
    }
    EXPECT_LT(double(first.triangleCount()), 1.5 * double(whole));
}

TEST(AdaptiveMesh, FewerTrianglesForLargerBounds)
{
    const Grid g = images()[0].grid; // smooth
    const std::size_t full = std::size_t(g.W - 1) * std::size_t(g.H - 1) * 2;
    const std::size_t exact = buildAdaptiveMesh(g.view(), 0).triangleCount();
    const std::size_t half = buildAdaptiveMesh(g.view(), 0.5).triangleCount();
    const std::size_t coarse = buildAdaptiveMesh(g.view(), 3).triangleCount();
    EXPECT_LT(exact, full);
    EXPECT_LT(half, exact);
    EXPECT_LT(coarse, half);
    EXPECT_EQ(buildAdaptiveMesh(g.view(), 1000).triangleCount(), 2u)
        << "a bound above the depth: two triangles";
}

// Exact arithmetic: a plane of levels is lossless with two triangles, however it tilts, and a
// ridge exactly half a level above its neighbours' mean is within a bound of 0.5.
TEST(AdaptiveMesh, ExactPlanesAndTiesAtTheBound)
{
    const Grid plane = make(50, 40, [](int x, int y) { return 3 * x + 2 * y + 5; });
    EXPECT_EQ(buildAdaptiveMesh(plane.view(), 0).triangleCount(), 2u);
    // 0, 1, 0, 1, ... along X: the midpoint of two nodes 2 apart is 0 where the node is 1
    Grid stripes = make(3, 2, [](int x, int) { return x == 1 ? 1 : 0; });
    EXPECT_EQ(buildAdaptiveMesh(stripes.view(), 1).triangleCount(), 2u);
    EXPECT_EQ(buildAdaptiveMesh(stripes.view(), 0.999).triangleCount(), 4u);
    EXPECT_EQ(checkMesh(stripes, buildAdaptiveMesh(stripes.view(), 0.999), 0), "");
}

TEST(AdaptiveMesh, SixteenBitLevels)
{
    const int W = 40, H = 30;
    std::vector<std::uint16_t> z(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            z[std::size_t(y) * W + std::size_t(x)] =
                std::uint16_t(30000 + 20000 * std::sin(x * 0.3) * std::cos(y * 0.2) + (hashNoise(x, y) % 50));
    HeightGrid g;
    g.width = W;
    g.height = H;
    g.levels16 = z.data();
    for (int side : {0, 9})
        for (double bound : {0.0, 40.0, 2000.0}) {
            g.tileSide = side;
            const Flat m = flat(buildAdaptiveMesh(g, bound));
            // the check reads 8-bit levels; compare the surface here directly
            double worst = 0;
            std::vector<unsigned char> reached(z.size(), 0);
            for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
                double x[3], y[3], h[3];
                for (int k = 0; k < 3; ++k) {
                    const auto v = std::size_t(m.triangles[t + std::size_t(k)]);
                    x[k] = m.points[2 * v];
                    y[k] = m.points[2 * v + 1];
                    h[k] = z[std::size_t(y[k]) * W + std::size_t(x[k])];
                }
                const double d = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
                for (int py = 0; py < H; ++py)
                    for (int px = 0; px < W; ++px) {
                        const double l0 = ((x[1] - px) * (y[2] - py) - (y[1] - py) * (x[2] - px)) / d;
                        const double l1 = ((x[2] - px) * (y[0] - py) - (y[2] - py) * (x[0] - px)) / d;
                        const double l2 = 1 - l0 - l1;
                        if (l0 < -1e-12 || l1 < -1e-12 || l2 < -1e-12)
                            continue;
                        reached[std::size_t(py) * W + std::size_t(px)] = 1;
                        worst = std::max(worst, std::fabs(l0 * h[0] + l1 * h[1] + l2 * h[2] -
                                                          z[std::size_t(py) * W + std::size_t(px)]));
                    }
            }
            EXPECT_LE(worst, bound + 1e-6) << "tiles " << side << ", bound " << bound;
            EXPECT_EQ(std::count(reached.begin(), reached.end(), 0), 0)
                << "tiles " << side << ", bound " << bound;
        }
}

TEST(AdaptiveMesh, ProgressRisesAndCancelStops)
{
    const Grid g = make(300, 300, [](int x, int y) { return int(hashNoise(x, y) % 256); });
    std::vector<double> seen;
    const AdaptiveMesh full = buildAdaptiveMesh(g.view(), 0, [&](double f) {
        seen.push_back(f);
        return true;
    });
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_FALSE(full.cancelled);

    int calls = 0;
    const AdaptiveMesh cut = buildAdaptiveMesh(g.view(), 0, [&](double) { return ++calls < 2; });
    EXPECT_TRUE(cut.cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cut.triangleCount(), 0u);

    // in tiles, on several cores: the same, and a cancel stops every core
    Grid tiled = g;
    tiled.tileSide = 64;
    seen.clear();
    const AdaptiveMesh all = buildAdaptiveMesh(tiled.view(), 0, [&](double f) {
        seen.push_back(f);
        return true;
    });
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_EQ(checkMesh(tiled, all, 0), "");
    calls = 0;
    const AdaptiveMesh stopped = buildAdaptiveMesh(tiled.view(), 0, [&](double) { return ++calls < 2; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stopped.triangleCount(), 0u);
}

// Corners are kept as places within their tile, in two bytes up to 256 nodes a side and in four
// beyond: noise keeps nearly every node, so the corners reach the last column and row of tiles
// of 256 and 257 nodes, whole grids and tiles off the origin alike.
TEST(AdaptiveMesh, CornersOfEveryTileSizeComeBackWhereTheyWere)
{
    struct Case
    {
        int W, H, tileSide;
    } cases[] = {{256, 256, 256}, {257, 70, 257}, {70, 257, 257}, {300, 270, 0},
                 {300, 270, 300}, {550, 70, 300}, {70, 550, 300}};
    for (const Case &c : cases) {
        Grid g = make(c.W, c.H, [](int x, int y) { return int(hashNoise(x, y) % 256); });
        g.tileSide = c.tileSide;
        const AdaptiveMesh m = buildAdaptiveMesh(g.view(), 0);
        const std::string what =
            std::to_string(c.W) + " x " + std::to_string(c.H) + ", tiles of " + std::to_string(c.tileSide);
        EXPECT_GT(double(m.triangleCount()), 0.99 * 2 * (c.W - 1) * (c.H - 1)) << what;
        EXPECT_EQ(checkMesh(g, m, 0), "") << what;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "meshwriter.h"

#include "coordinates.h"
#include "testhelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

// Records the calls a writer receives and checks each corner's grid position on the way.
class RecordingWriter : public MeshWriter
{
public:
    explicit RecordingWriter(bool wantsCount) : m_wantsCount(wantsCount) {}

    bool needsFaceCount() const override { return m_wantsCount; }
    void begin(const MeshPlan &p) override
    {
        calls += "b";
        plan = p;
    }
    void face(const TReal3DFace &f, const FaceNodes &n) override
    {
        calls += "f";
        piece(f.data(), n.data(), 4);
    }
    void triangle(const Triangle &t, const TriangleNodes &n) override
    {
        calls += "t";
        piece(t.data(), n.data(), 3);
    }
    void finish() override { calls += "F"; }
    void cancel() override { calls += "C"; }

    std::string calls;
    MeshPlan plan;
    std::map<std::pair<int, int>, std::array<double, 3>> grid; // every grid corner seen
    int offGridPieces = 0;        // pieces with a corner off the grid (cube, rim, walls, floor)
    bool gridAfterOffGrid = false; // a piece wholly on the grid came after such a piece

private:
    void piece(const double *p, const GridNode *n, int corners)
    {
        bool allOnGrid = true;
        for (int i = 0; i < corners; ++i) {
            if (!n[i].onGrid()) {
                allOnGrid = false;
                continue;
            }
            const std::array<double, 3> c{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
            const auto [it, fresh] = grid.emplace(std::pair{n[i].column, n[i].row}, c);
            if (!fresh) { // the same node must always be the same point, bit for bit
                EXPECT_EQ(it->second, c) << "node " << n[i].column << "," << n[i].row;
            }
        }
        if (!allOnGrid)
            ++offGridPieces;
        else if (offGridPieces > 0)
            gridAfterOffGrid = true;
    }
    bool m_wantsCount;
};

ReliefOptions with(bool solid, bool optimise, bool ignoreWhite, bool cube)
{
    ReliefOptions o;
    o.solid = solid;
    o.optimise = optimise;
    o.ignoreWhite = ignoreWhite;
    o.cube = cube;
    return o;
}

} // namespace

TEST(writeMesh, SequenceCountAndGridPositions)
{
    // Level runs (for merging), white pixels and a border at both ends of the depth range.
    const Bild b = grauBild({{0, 0, 0, 0, 90}, {0, 0, 0, 255, 90}, {40, 40, 40, 40, 255}, {200, 0, 0, 0, 0}});
    const ReliefInput in{b, 5.0 / 4.0, 0, 255};
    CoordinateMapping k;
    k.W = 5;
    k.H = 4;
    k.width = ReliefOptions{}.values.Breite3D;
    k.depth = ReliefOptions{}.values.Tiefe3D;
    k.aspectRatio = in.aspectRatio;
    k.minGray = 0;
    k.maxGray = 255;
    struct Case
    {
        const char *name;
        ReliefOptions o;
    };
    const Case cases[] = {
        {"relief", with(false, false, false, true)},
        {"relief, optimised, ignore white", with(false, true, true, true)},
        {"solid", with(true, false, false, true)},
        {"solid, optimised, ignore white", with(true, true, true, true)},
        {"solid, optimised, no cube", with(true, true, false, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWriter w(true);
        const ReliefResult r = writeMesh(in, c.o, w);
        ASSERT_GE(w.calls.size(), 3u);
        EXPECT_EQ(w.calls.front(), 'b');
        EXPECT_EQ(w.calls.back(), 'F');
        const long long pieces = (long long)w.calls.size() - 2;
        EXPECT_EQ(w.plan.faces, pieces) << "the announced count is the number of faces and triangles";
        EXPECT_EQ(r.faces, pieces);
        EXPECT_EQ(w.plan.columns, 5);
        EXPECT_EQ(w.plan.rows, 4);
        EXPECT_EQ(r.triangles, w.triangles());
        EXPECT_EQ(r.triangles, 2LL * (long long)std::count(w.calls.begin(), w.calls.end(), 'f') +
                                   (long long)std::count(w.calls.begin(), w.calls.end(), 't'));
        // Grid corners lie at their node's point; the cube, rim, walls and floor come last.
        EXPECT_FALSE(w.gridAfterOffGrid);
        EXPECT_GT(w.offGridPieces, 0);
        EXPECT_FALSE(w.grid.empty());
        for (const auto &[node, p] : w.grid) {
            EXPECT_EQ(p[0], k.X3D(node.first));
            EXPECT_EQ(p[1], k.Y3D(node.second));
            if (!c.o.ignoreWhite) {
                EXPECT_EQ(p[2], k.Z3D(ColorToZ(b.pixel(node.first, node.second))));
            }
        }
        if (!c.o.optimise && !c.o.ignoreWhite) {
            EXPECT_EQ(w.grid.size(), 20u) << "every pixel is a node of some face";
        }
    }
}

TEST(writeMesh, CancelEndsWithCancelInsteadOfFinish)
{
    const Bild b = grauBild({{0, 10, 20}, {30, 40, 50}, {60, 70, 80}});
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        RecordingWriter w(false);
        const ReliefResult r =
            writeMesh(ReliefInput{b, 1.0, 0, 80}, with(solid, false, false, true), w, [](int, int) { return false; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(w.plan.faces, -1) << "not counted unless asked for";
        EXPECT_EQ(w.calls, "bffC") << "one row of two quads, then cancel; no cube, no finish";
    }
}

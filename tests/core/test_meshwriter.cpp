// SPDX-License-Identifier: GPL-3.0-or-later
#include "meshwriter.h"

#include "coordinates.h"
#include "testhelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

// Records the calls a writer receives, and tells corners of the relief (at a grid node's X, Y
// and Z) from the others (cube, rim, walls, floor): a writer that shares vertices relies on
// the relief coming first.
class RecordingWriter : public MeshWriter
{
public:
    RecordingWriter(bool wantsCount, const CoordinateMapping &k, const Bild &image)
        : m_wantsCount(wantsCount), m_k(k), m_image(image)
    {
    }

    bool needsFaceCount() const override { return m_wantsCount; }
    void begin(const MeshPlan &p) override
    {
        calls += "b";
        plan = p;
    }
    void face(const TReal3DFace &f) override
    {
        calls += "f";
        piece(f.data(), 4);
    }
    void triangle(const Triangle &t) override
    {
        calls += "t";
        piece(t.data(), 3);
    }
    void finish() override { calls += "F"; }
    void cancel() override { calls += "C"; }

    std::string calls;
    MeshPlan plan;
    std::set<std::pair<int, int>> nodes; // every grid node seen as a corner of the relief
    int offGridPieces = 0;               // pieces with a corner off the relief (cube, rim, walls, floor)
    bool gridAfterOffGrid = false;       // a piece wholly of the relief came after such a piece

private:
    // The node whose X, Y and Z the corner has exactly (white laid down to the floor counts).
    std::optional<std::pair<int, int>> node(const double *c) const
    {
        for (int x = 0; x < m_k.W; ++x)
            for (int y = 0; y < m_k.H; ++y)
                if (m_k.X3D(x) == c[0] && m_k.Y3D(y) == c[1] &&
                    (m_k.Z3D(ColorToZ(m_image.pixel(x, y))) == c[2] ||
                     (m_image.pixel(x, y) == kWhite && c[2] == 0)))
                    return std::pair{x, y};
        return std::nullopt;
    }
    void piece(const double *p, int corners)
    {
        bool allOnGrid = true;
        for (int i = 0; i < corners; ++i) {
            const auto n = node(p + 3 * i);
            if (n)
                nodes.insert(*n);
            else
                allOnGrid = false;
        }
        if (!allOnGrid)
            ++offGridPieces;
        else if (offGridPieces > 0)
            gridAfterOffGrid = true;
    }
    bool m_wantsCount;
    CoordinateMapping m_k;
    const Bild &m_image;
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

TEST(writeMesh, SequenceCountAndReliefFirst)
{
    // Level runs (for merging), white pixels and a border at both ends of the depth range.
    const Bild b =
        grayImage({{0, 0, 0, 0, 90}, {0, 0, 0, 255, 90}, {40, 40, 40, 40, 255}, {200, 0, 0, 0, 0}});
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
        RecordingWriter w(true, k, b);
        const ReliefResult r = writeMesh(in, c.o, w);
        ASSERT_GE(w.calls.size(), 3u);
        EXPECT_EQ(w.calls.front(), 'b');
        EXPECT_EQ(w.calls.back(), 'F');
        const long long pieces = (long long)w.calls.size() - 2;
        EXPECT_EQ(w.plan.faces, pieces) << "the announced count is the number of faces and triangles";
        EXPECT_EQ(r.faces, pieces);
        EXPECT_TRUE(w.plan.rowOrder);
        EXPECT_EQ(r.triangles, w.triangles());
        EXPECT_EQ(r.triangles, 2LL * (long long)std::count(w.calls.begin(), w.calls.end(), 'f') +
                                   (long long)std::count(w.calls.begin(), w.calls.end(), 't'));
        // The relief comes first; the cube, rim, walls and floor last.
        EXPECT_FALSE(w.gridAfterOffGrid);
        EXPECT_GT(w.offGridPieces, 0);
        if (!c.o.optimise && !c.o.ignoreWhite) {
            EXPECT_EQ(w.nodes.size(), 20u) << "every pixel is a corner of some face";
        }
    }
}

TEST(writeMesh, CancelEndsWithCancelInsteadOfFinish)
{
    const Bild b = grayImage({{0, 10, 20}, {30, 40, 50}, {60, 70, 80}});
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        RecordingWriter w(false, CoordinateMapping{}, b);
        const ReliefResult r = writeMesh(ReliefInput{b, 1.0, 0, 80}, with(solid, false, false, true), w,
                                         [](int, int) { return false; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(w.plan.faces, -1) << "not counted unless asked for";
        EXPECT_EQ(w.calls, "bffC") << "one row of two quads, then cancel; no cube, no finish";
    }
}

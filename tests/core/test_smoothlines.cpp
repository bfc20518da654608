// SPDX-License-Identifier: GPL-3.0-or-later
#include "smoothlines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Heights in a table, read row by row as the STEP writer reads its relief grid.
struct Heights
{
    int W, H;
    std::vector<double> z;
    int width() const { return W; }
    int height() const { return H; }
    void rowZ(int row, std::vector<double> &out) const
    {
        out.assign(z.begin() + std::ptrdiff_t(row) * W, z.begin() + std::ptrdiff_t(row + 1) * W);
    }
};

// Gentle hills with a sharp step down the middle, heights 0 to 10.
Heights hillsWithAStep(int W, int H)
{
    Heights h{W, H, {}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            h.z.push_back(3 + 2 * std::sin(x * 0.2) * std::cos(y * 0.15) + (x >= W / 2 ? 4 : 0));
    return h;
}

double worstError(const Heights &h, const SmoothSurface::Lines &lines)
{
    double worst = 0;
    std::vector<double> row;
    SmoothSurface::walkSurface(
        h, lines, 0, 10,
        [&](int y, std::size_t, const std::vector<double> &s, const std::vector<std::size_t> &) {
            h.rowZ(y, row);
            for (int x = 0; x < h.W; ++x)
                worst = std::max(worst, std::abs(s[std::size_t(x)] - row[std::size_t(x)]));
            return true;
        });
    return worst;
}

} // namespace

// The bound holds at every pixel, with fewer lines than pixels where the bound allows; a bound
// that is no number counts as 0 (it used to let the border lines alone through).
TEST(FitLines, EveryPixelWithinTheBound)
{
    const Heights h = hillsWithAStep(60, 45);
    struct Case
    {
        double bound, expectedWorst;
        bool fewer;
    };
    for (const Case c : {Case{0.5, 0.5, true}, Case{0.05, 0.05, true}, Case{0, 1e-8, false},
                         Case{std::numeric_limits<double>::quiet_NaN(), 1e-8, false}}) {
        SCOPED_TRACE(c.bound);
        const SmoothSurface::Lines lines = SmoothSurface::fitLines(h, c.bound, 0, 10, {});
        ASSERT_FALSE(lines.cancelled);
        EXPECT_LE(worstError(h, lines), c.expectedWorst);
        EXPECT_EQ(lines.columns.front(), 0);
        EXPECT_EQ(lines.columns.back(), h.W - 1);
        EXPECT_EQ(lines.rows.front(), 0);
        EXPECT_EQ(lines.rows.back(), h.H - 1);
        if (c.fewer) {
            EXPECT_LT(lines.columns.size(), std::size_t(h.W));
            EXPECT_LT(lines.rows.size(), std::size_t(h.H));
        }
    }
}

// A no ends the choice at that question: nothing more is asked.
TEST(FitLines, ANoEndsTheChoiceAtThatQuestion)
{
    const Heights h = hillsWithAStep(60, 45);
    for (int no : {1, 7, 60}) {
        int asks = 0;
        const SmoothSurface::Lines lines =
            SmoothSurface::fitLines(h, 0.001, 0, 10, [&] { return ++asks < no; });
        EXPECT_TRUE(lines.cancelled);
        EXPECT_EQ(asks, no);
    }
}

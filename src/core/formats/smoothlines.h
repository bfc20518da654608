// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <set>
#include <vector>

/// The smooth relief surface of the STEP file, a piecewise cubic Hermite surface, once
/// continuously differentiable, whose nodes lie on a chosen set of the image's pixel columns and
/// rows: at every crossing of a chosen column and row, with that pixel's height. With every
/// column and row chosen it goes through every pixel's point; with fewer it approximates the
/// pixels between the lines, and fitLines() chooses as few lines as keep every pixel within a
/// bound.
///
/// The slopes at a node along the rows (u) and the columns (v) are per pixel step, from the
/// heights of the neighbouring nodes: zero where the heights turn, else the harmonic mean of the
/// slopes to both neighbours, which is at most twice the smaller one, so between two nodes the
/// cubic stays between their heights (a sharp step becomes an S-shaped flank, never an
/// overshoot). They are zero across the image's border and scaled down where the node's poles
/// (a third of the interval before and after it) would leave the heights' range [lo, hi]. The
/// twist is zero.
namespace SmoothSurface {

/// The slope at a node from the slopes to its neighbours (before and after it): zero where the
/// heights turn or stay level on one side, else their harmonic mean.
inline double limitedSlope(double before, double after)
{
    if (before * after <= 0)
        return 0;
    return 2 * before * after / (before + after);
}

/// The chosen pixel columns and rows, ascending; the first and last of the image are always
/// among them.
struct Lines
{
    std::vector<int> columns, rows;
    bool cancelled = false;
};

inline Lines allLines(int W, int H)
{
    Lines l;
    for (int i = 0; i < W; ++i)
        l.columns.push_back(i);
    for (int j = 0; j < H; ++j)
        l.rows.push_back(j);
    return l;
}

/// One row of nodes: the height and the two slopes of each node.
struct NodeRow
{
    std::vector<double> z, u, v;
};

/// Walks the rows of nodes from the top, reading each image row once when it is needed, so
/// memory stays a few rows of nodes. Grid: width(), height(), rowZ(row, out).
template <class Grid> class NodeWalk
{
public:
    NodeWalk(const Grid &grid, const Lines &lines, double lo, double hi)
        : m_grid(grid), m_cols(lines.columns), m_rows(lines.rows), m_lo(lo), m_hi(hi)
    {
    }

    /// The next row of nodes, the first one first.
    void next(NodeRow &out)
    {
        const std::size_t b = m_next++, nc = m_cols.size(), nr = m_rows.size();
        if (b == 0) {
            load(m_rows[0], m_here);
        } else {
            std::swap(m_above, m_here);
            std::swap(m_here, m_below);
        }
        if (b + 1 < nr)
            load(m_rows[b + 1], m_below);
        out.z = m_here;
        out.u.assign(nc, 0.0);
        out.v.assign(nc, 0.0);
        const bool inner = b > 0 && b + 1 < nr;
        const double up = inner ? m_rows[b] - m_rows[b - 1] : 0, down = inner ? m_rows[b + 1] - m_rows[b] : 0;
        const double kMax = b == 0        ? m_rows[1] - m_rows[0]
                            : b + 1 == nr ? m_rows[b] - m_rows[b - 1]
                                          : std::max(up, down);
        for (std::size_t i = 0; i < nc; ++i) {
            const double f = m_here[i];
            double u = 0, v = 0, hMax;
            if (i > 0 && i + 1 < nc) {
                const double left = m_cols[i] - m_cols[i - 1], right = m_cols[i + 1] - m_cols[i];
                u = limitedSlope((f - m_here[i - 1]) / left, (m_here[i + 1] - f) / right);
                hMax = std::max(left, right);
            } else {
                hMax = i == 0 ? m_cols[1] - m_cols[0] : m_cols[i] - m_cols[i - 1];
            }
            if (inner)
                v = limitedSlope((f - m_above[i]) / up, (m_below[i] - f) / down);
            // keep all four poles around the node within the heights' range
            const double reach = (std::abs(u) * hMax + std::abs(v) * kMax) / 3;
            const double room = std::min(m_hi - f, f - m_lo);
            if (reach > room) {
                const double scale = room > 0 ? room / reach : 0;
                u *= scale;
                v *= scale;
            }
            out.u[i] = u;
            out.v[i] = v;
        }
    }

private:
    void load(int row, std::vector<double> &out)
    {
        m_grid.rowZ(row, m_pixels);
        out.resize(m_cols.size());
        for (std::size_t i = 0; i < m_cols.size(); ++i)
            out[i] = m_pixels[std::size_t(m_cols[i])];
    }

    const Grid &m_grid;
    const std::vector<int> &m_cols, &m_rows;
    double m_lo, m_hi;
    std::size_t m_next = 0;
    std::vector<double> m_pixels, m_above, m_here, m_below;
};

/// The cubic Hermite weights at t in [0, 1] of an interval h pixels long: of the heights and of
/// the slopes (per pixel) at its two ends.
struct Hermite
{
    double v0, v1, s0, s1;
    Hermite(double t, double h)
        : v0(2 * t * t * t - 3 * t * t + 1), v1(-2 * t * t * t + 3 * t * t),
          s0((t * t * t - 2 * t * t + t) * h), s1((t * t * t - t * t) * h)
    {
    }
};

/// The heights of the surface through `lines` at the pixels, row by row from the top:
/// visit(row, rowInterval, heights, columnInterval) gets the pixel row, the interval of chosen
/// rows it lies in (the last row in the last one), the surface's W heights over it and the
/// interval of chosen columns of every pixel column. Stops and returns false as soon as visit
/// returns false.
template <class Grid, class Visit>
bool walkSurface(const Grid &grid, const Lines &lines, double lo, double hi, Visit &&visit)
{
    const std::vector<int> &cs = lines.columns, &rs = lines.rows;
    const std::size_t nc = cs.size(), nr = rs.size();
    const int W = grid.width();
    // the interval and the weights of every pixel column
    std::vector<std::size_t> interval(std::size_t(W), 0);
    std::vector<Hermite> weights;
    weights.reserve(std::size_t(W));
    for (std::size_t i = 0, x = 0; x < std::size_t(W); ++x) {
        while (i + 2 < nc && std::size_t(cs[i + 1]) <= x)
            ++i;
        interval[x] = i;
        const double h = cs[i + 1] - cs[i];
        weights.emplace_back((double(x) - cs[i]) / h, h);
    }
    NodeWalk<Grid> walk(grid, lines, lo, hi);
    NodeRow r0, r1;
    walk.next(r0);
    std::vector<double> g(nc), gu(nc), heights(static_cast<std::size_t>(W));
    for (std::size_t b = 0; b + 1 < nr; ++b) {
        walk.next(r1);
        const int last = b + 2 == nr ? rs[b + 1] : rs[b + 1] - 1;
        const double k = rs[b + 1] - rs[b];
        for (int y = rs[b]; y <= last; ++y) {
            const Hermite wy((y - rs[b]) / k, k);
            // along the two rows of nodes first: the surface's heights and slopes along the rows
            // on this pixel row at every chosen column
            for (std::size_t c = 0; c < nc; ++c) {
                g[c] = wy.v0 * r0.z[c] + wy.v1 * r1.z[c] + wy.s0 * r0.v[c] + wy.s1 * r1.v[c];
                gu[c] = wy.v0 * r0.u[c] + wy.v1 * r1.u[c];
            }
            for (std::size_t x = 0; x < std::size_t(W); ++x) {
                const std::size_t i = interval[x];
                const Hermite &wx = weights[x];
                heights[x] = wx.v0 * g[i] + wx.v1 * g[i + 1] + wx.s0 * gu[i] + wx.s1 * gu[i + 1];
            }
            if (!visit(y, b, heights, interval))
                return false;
        }
        std::swap(r0, r1);
    }
    return true;
}

/// Chooses the lines of a surface that keeps every pixel within `bound` of its height (0: on
/// it, up to rounding). It starts from the image's border lines alone. Each round adds, in every
/// interval between chosen lines, the line through the worst pixel outside the bound: its column
/// where the columns around it lie further apart than the rows, else its row (a pixel on a
/// chosen line counts for the other direction only; it is never on both, the nodes lie on the
/// surface). So the lines gather where the image changes, in the direction it changes. After 48
/// rounds every line of an interval with a pixel outside is added at once, and after 64 every
/// line is taken (the surface then goes through every pixel), which keeps the time bounded on
/// any image. goOn() is asked after every pixel row; false cancels.
template <class Grid>
Lines fitLines(const Grid &grid, double bound, double lo, double hi, const std::function<bool()> &goOn)
{
    const int W = grid.width(), H = grid.height();
    constexpr int kWorstRounds = 48, kMaxRounds = 64;
    std::set<int> columns{0, W - 1}, rows{0, H - 1};
    // what rounding leaves between the surface and a pixel it goes through
    const double limit = (bound > 0 ? bound : 0.0) + 1e-9 * std::max(1.0, hi - lo);
    std::vector<double> zs;
    for (int round = 0; round < kMaxRounds; ++round) {
        Lines lines;
        lines.columns.assign(columns.begin(), columns.end());
        lines.rows.assign(rows.begin(), rows.end());
        const std::vector<int> &cs = lines.columns, &rs = lines.rows;
        const std::size_t nc = cs.size(), nr = rs.size();
        std::vector<double> columnWorst(nc, 0), rowWorst(nr, 0);
        std::vector<int> columnAt(nc, -1), rowAt(nr, -1);
        std::vector<char> columnFails(nc, 0), rowFails(nr, 0);
        bool outside = false;
        const auto check = [&](int y, std::size_t j, const std::vector<double> &s,
                               const std::vector<std::size_t> &interval) {
            grid.rowZ(y, zs);
            const bool onRow = y == rs[j] || y == rs[j + 1];
            const int rowGap = rs[j + 1] - rs[j];
            for (int x = 0; x < W; ++x) {
                const std::size_t i = interval[std::size_t(x)];
                const double e = std::abs(s[std::size_t(x)] - zs[std::size_t(x)]);
                if (!(e > limit))
                    continue;
                outside = true;
                columnFails[i] = rowFails[j] = 1;
                const bool onColumn = x == cs[i] || x == cs[i + 1];
                const bool newColumn = onRow || (!onColumn && cs[i + 1] - cs[i] >= rowGap);
                if (newColumn) {
                    if (e > columnWorst[i]) {
                        columnWorst[i] = e;
                        columnAt[i] = x;
                    }
                } else if (e > rowWorst[j]) {
                    rowWorst[j] = e;
                    rowAt[j] = y;
                }
            }
            return !goOn || goOn();
        };
        if (!walkSurface(grid, lines, lo, hi, check)) {
            lines.cancelled = true;
            return lines;
        }
        if (!outside)
            return lines;
        if (round < kWorstRounds) {
            columns.insert(columnAt.begin(), columnAt.end());
            rows.insert(rowAt.begin(), rowAt.end());
            columns.erase(-1);
            rows.erase(-1);
        } else {
            // Still not there (a fine bound on a large smooth image splits slowly): every line
            // of every interval with a pixel outside, which makes that pixel a node.
            for (std::size_t k = 0; k + 1 < nc; ++k)
                for (int x = cs[k] + 1; columnFails[k] && x < cs[k + 1]; ++x)
                    columns.insert(x);
            for (std::size_t k = 0; k + 1 < nr; ++k)
                for (int y = rs[k] + 1; rowFails[k] && y < rs[k + 1]; ++y)
                    rows.insert(y);
        }
    }
    return allLines(W, H);
}

} // namespace SmoothSurface

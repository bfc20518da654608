// SPDX-License-Identifier: GPL-3.0-or-later
// How far a smooth STEP surface with fewer control points than pixels can go: a C1 bicubic
// surface of the smooth STEP solid's kind (monotone Hermite slopes, no twist, flat across the
// border) through the nodes of a chosen subset of pixel columns and rows, grown until every
// pixel lies within the bound. Prints the columns and rows it needed and the poles the surface
// would have (two per node each way), beside the 4 W H of the surface through every pixel.
// OpenCASCADE's reading time grows with the poles (about 15 µs a pole here), so this tells at
// which bound such a surface would read in a few seconds.
//
// Usage: stepsubset IMAGE BOUND   (the bound in gray steps)
//
// The subset starts as every 64th column and row, then each round adds, alternately, the column
// of the worst pixel in every column interval that has one outside the bound, or the row of the
// worst in every row interval. With every column and row it is the surface through every pixel,
// so the growth ends.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Per-unit slope at a node from the slopes to its neighbours: zero where the heights turn, else
// their harmonic mean, which keeps a cubic between two nodes within their heights.
double monotoneSlope(double before, double after)
{
    return before * after <= 0 ? 0 : 2 * before * after / (before + after);
}

// The cubic Hermite basis at t in [0, 1] over an interval of length h: value and slope weights
// of both ends.
struct Basis
{
    double v0, v1, s0, s1;
    Basis(double t, double h)
        : v0(2 * t * t * t - 3 * t * t + 1), v1(-2 * t * t * t + 3 * t * t),
          s0((t * t * t - 2 * t * t + t) * h), s1((t * t * t - t * t) * h)
    {
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE BOUND\n", argv[0]);
        return 1;
    }
    const QImage img = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_Grayscale8);
    if (img.isNull()) {
        std::fprintf(stderr, "%s: cannot read the image\n", argv[1]);
        return 1;
    }
    const int W = img.width(), H = img.height();
    if (W < 2 || H < 2) {
        std::fprintf(stderr, "%s: a surface needs at least 2 x 2 pixels\n", argv[1]);
        return 1;
    }
    const double bound = std::atof(argv[2]);
    auto z = [&](int x, int y) { return double(img.constScanLine(y)[x]); };
    std::set<int> columns{0, W - 1}, rows{0, H - 1};
    for (int x = 64; x < W - 1; x += 64)
        columns.insert(x);
    for (int y = 64; y < H - 1; y += 64)
        rows.insert(y);
    for (int round = 0;; ++round) {
        const std::vector<int> cs(columns.begin(), columns.end()), rs(rows.begin(), rows.end());
        const std::size_t nc = cs.size(), nr = rs.size();
        // heights and slopes at the nodes, flat across the border
        std::vector<double> value(nc * nr), slopeU(nc * nr), slopeV(nc * nr);
        for (std::size_t j = 0; j < nr; ++j)
            for (std::size_t i = 0; i < nc; ++i) {
                const double f = z(cs[i], rs[j]);
                const std::size_t n = j * nc + i;
                value[n] = f;
                if (i > 0 && i + 1 < nc)
                    slopeU[n] = monotoneSlope((f - z(cs[i - 1], rs[j])) / (cs[i] - cs[i - 1]),
                                              (z(cs[i + 1], rs[j]) - f) / (cs[i + 1] - cs[i]));
                if (j > 0 && j + 1 < nr)
                    slopeV[n] = monotoneSlope((f - z(cs[i], rs[j - 1])) / (rs[j] - rs[j - 1]),
                                              (z(cs[i], rs[j + 1]) - f) / (rs[j + 1] - rs[j]));
            }
        std::vector<std::size_t> ci(static_cast<std::size_t>(W)), ri(static_cast<std::size_t>(H));
        for (std::size_t i = 0, x = 0; x < std::size_t(W); ++x) {
            while (i + 2 < nc && std::size_t(cs[i + 1]) <= x)
                ++i;
            ci[x] = i;
        }
        for (std::size_t j = 0, y = 0; y < std::size_t(H); ++y) {
            while (j + 2 < nr && std::size_t(rs[j + 1]) <= y)
                ++j;
            ri[y] = j;
        }
        std::vector<double> columnWorst(nc, 0), rowWorst(nr, 0);
        std::vector<int> columnAt(nc, -1), rowAt(nr, -1);
        bool outside = false;
        for (int y = 0; y < H; ++y) {
            const std::size_t j = ri[std::size_t(y)];
            const Basis b(double(y - rs[j]) / (rs[j + 1] - rs[j]), rs[j + 1] - rs[j]);
            for (int x = 0; x < W; ++x) {
                const std::size_t i = ci[std::size_t(x)];
                const Basis a(double(x - cs[i]) / (cs[i + 1] - cs[i]), cs[i + 1] - cs[i]);
                const std::size_t n00 = j * nc + i, n01 = n00 + 1, n10 = n00 + nc, n11 = n10 + 1;
                const double s =
                    a.v0 * b.v0 * value[n00] + a.v1 * b.v0 * value[n01] + a.v0 * b.v1 * value[n10] +
                    a.v1 * b.v1 * value[n11] + a.s0 * b.v0 * slopeU[n00] + a.s1 * b.v0 * slopeU[n01] +
                    a.s0 * b.v1 * slopeU[n10] + a.s1 * b.v1 * slopeU[n11] + a.v0 * b.s0 * slopeV[n00] +
                    a.v1 * b.s0 * slopeV[n01] + a.v0 * b.s1 * slopeV[n10] + a.v1 * b.s1 * slopeV[n11];
                const double e = std::fabs(s - z(x, y));
                if (!(e > bound + 1e-9))
                    continue;
                outside = true;
                if (e > columnWorst[i]) {
                    columnWorst[i] = e;
                    columnAt[i] = x;
                }
                if (e > rowWorst[j]) {
                    rowWorst[j] = e;
                    rowAt[j] = y;
                }
            }
        }
        if (!outside) {
            const double poles = 4.0 * double(nc) * double(nr);
            std::printf("%s, bound %g gray steps: %zu columns x %zu rows, %.0f poles (%.1f %% of the %.0f "
                        "through every pixel), %d rounds\n",
                        argv[1], bound, nc, nr, poles, 100.0 * poles / (4.0 * W * H), 4.0 * W * H, round);
            return 0;
        }
        auto addColumns = [&] {
            int added = 0;
            for (int at : columnAt)
                added += at >= 0 && columns.insert(at).second;
            return added;
        };
        auto addRows = [&] {
            int added = 0;
            for (int at : rowAt)
                added += at >= 0 && rows.insert(at).second;
            return added;
        };
        if ((round % 2 == 0 ? addColumns() : addRows()) == 0 && addColumns() + addRows() == 0) {
            std::fprintf(stderr, "no node left to add\n");
            return 2;
        }
    }
}

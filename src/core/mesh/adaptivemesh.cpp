// SPDX-License-Identifier: GPL-3.0-or-later
#include "adaptivemesh.h"

#include "growarray.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using i64 = std::int64_t;
using i128 = __int128;

// floor and ceil of a double well inside the 64-bit range, without a library call
inline i64 floorOf(double d)
{
    const i64 q = i64(d);
    return double(q) > d ? q - 1 : q;
}
inline i64 ceilOf(double d)
{
    const i64 q = i64(d);
    return double(q) < d ? q + 1 : q;
}

// The row kernels: the largest |base + px * i - a2 * z[i]| over a span of nodes. Integer
// arithmetic gives the same result on every CPU, so a vector build for newer CPUs is only
// faster, never different.
// (Not under ThreadSanitizer, whose run time is not up yet when the CPU is chosen.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define TALVORIN_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TALVORIN_CLONES
#endif

// 32 bits suffice when a2 times the largest level stays below 2^31: every value of the span
// lies between 0 and that product.
template <class Level>
TALVORIN_CLONES std::int32_t spanMax32(const Level *z, int n, std::int32_t base, std::int32_t px,
                                       std::int32_t a2)
{
    std::int32_t m = 0;
    for (int i = 0; i < n; ++i) {
        std::int32_t v = base + px * i - a2 * std::int32_t(z[i]);
        v = v < 0 ? -v : v;
        m = v > m ? v : m;
    }
    return m;
}

template <class Level> TALVORIN_CLONES i64 spanMax64(const Level *z, int n, i64 base, i64 px, i64 a2)
{
    i64 m = 0;
    for (int i = 0; i < n; ++i) {
        i64 v = base + px * i - a2 * i64(z[i]);
        v = v < 0 ? -v : v;
        m = v > m ? v : m;
    }
    return m;
}

// Node classes when quads are left out.
enum : std::uint8_t {
    kOutside = 0, ///< touches only left-out quads: its height does not matter
    kInside = 1,  ///< touches kept quads only, or is a vertex already
    kOutline = 2, ///< where kept and left-out quads meet: must become a vertex
};

// A node's class from the (up to four) quads around it; `kept` holds quadsWide x quadsHigh
// flags, a row every `stride`.
std::uint8_t nodeClass(const std::uint8_t *kept, std::size_t stride, int quadsWide, int quadsHigh, int x,
                       int y)
{
    bool in = false, out = false;
    for (int qy = std::max(y - 1, 0); qy <= std::min(y, quadsHigh - 1); ++qy)
        for (int qx = std::max(x - 1, 0); qx <= std::min(x, quadsWide - 1); ++qx)
            (kept[std::size_t(qy) * stride + std::size_t(qx)] ? in : out) = true;
    return in && out ? kOutline : in ? kInside : kOutside;
}

// A rectangle of the grid meshed on its own. On a side it shares with another tile, the nodes
// chosen for that side (positions along it, corners left out) are made vertices before any
// other, and every vertex on such a side stays, so both tiles end in the same vertices there.
struct Tile
{
    int x0 = 0, y0 = 0, width = 0, height = 0;
    bool shared[4] = {false, false, false, false}; ///< left, right, top, bottom
    std::vector<int> forced[4];
};

template <class Level> class Mesher
{
public:
    Mesher(const HeightGrid &g, const Level *z, const Tile &tile, int maxLevel, double bound,
           const MeshProgress &progress)
        : m_W(tile.width), m_H(tile.height), m_stride(std::size_t(g.width)),
          m_z(z + std::size_t(tile.y0) * std::size_t(g.width) + std::size_t(tile.x0)),
          m_kept(g.keptQuads
                     ? g.keptQuads + std::size_t(tile.y0) * std::size_t(g.width - 1) + std::size_t(tile.x0)
                     : nullptr),
          m_keptStride(std::size_t(g.width - 1)), m_tile(tile), m_bound(bound), m_progress(progress)
    {
        for (const std::vector<int> &f : tile.forced)
            m_hasForced = m_hasForced || !f.empty();
        // a2 * maxLevel < 2^31 lets a triangle's scan run in 32 bits
        m_max32Area2 = maxLevel == 0 ? std::numeric_limits<i64>::max() : (i64(1) << 31) / (maxLevel + 1) - 1;
        if (m_kept)
            classifyNodes();
    }

    AdaptiveMesh run()
    {
        AdaptiveMesh out;
        const int p0 = addPoint(0, 0), p1 = addPoint(m_W - 1, 0), p2 = addPoint(m_W - 1, m_H - 1),
                  p3 = addPoint(0, m_H - 1);
        const int t0 = newTriangle(p0, p1, p2), t1 = newTriangle(p0, p2, p3);
        link(3 * t0 + 2, 3 * t1 + 0);
        m_dirty.clear();
        scan(t0);
        scan(t1);

        std::size_t steps = 0;
        double shown = 0;
        while (!m_heap.empty()) {
            insert(m_heap[0].triangle, m_heap[0].node);
            // a flip can touch a triangle made a moment before: scan each once
            std::sort(m_dirty.begin(), m_dirty.end());
            m_dirty.erase(std::unique(m_dirty.begin(), m_dirty.end()), m_dirty.end());
            for (int d : m_dirty)
                scan(d);
            m_dirty.clear();
            if (m_progress && (++steps & 0x3FFF) == 0) {
                // the insertion shows as the first four fifths, the removal as the rest
                shown = std::max(shown, 0.8 * finishedShare());
                if (!m_progress(shown)) {
                    out.cancelled = true;
                    return out;
                }
            }
        }

        m_heapPos.release();
        m_heap.release();
        if (!removeRedundant()) {
            out.cancelled = true;
            return out;
        }

        // The triangles: kept ones only, turned clockwise in (column, row).
        m_he.release();
        m_class = {};
        std::size_t kept = 0;
        for (std::size_t t = 0; t < m_tv.size(); t += 3) {
            const int a = m_tv[t], b = m_tv[t + 1], c = m_tv[t + 2];
            if (a < 0 || (m_kept && !keptTriangle(a, b, c)))
                continue;
            m_tv[kept] = a;
            m_tv[kept + 1] = c;
            m_tv[kept + 2] = b;
            kept += 3;
        }
        // The corners as places in the tile: vertices no triangle uses (left behind by the
        // removal pass and the left-out quads) simply are not mentioned.
        AdaptiveMesh::Piece piece;
        piece.x0 = m_tile.x0;
        piece.y0 = m_tile.y0;
        piece.width = m_W;
        if (m_W <= 256 && m_H <= 256) {
            piece.corners16.resize(kept);
            for (std::size_t i = 0; i < kept; ++i) {
                const Point p = m_pt[std::size_t(m_tv[i])];
                piece.corners16[i] = std::uint16_t(p.y << 8 | p.x);
            }
        } else {
            piece.corners32.resize(kept);
            for (std::size_t i = 0; i < kept; ++i) {
                const Point p = m_pt[std::size_t(m_tv[i])];
                piece.corners32[i] = std::uint32_t(p.y) * std::uint32_t(m_W) + std::uint32_t(p.x);
            }
        }
        m_tv.release();
        m_pt.release();
        out.pieces.push_back(std::move(piece));
        m_progress &&m_progress(1.0);
        return out;
    }

private:
    static int next(int e) { return e % 3 == 2 ? e - 2 : e + 1; }
    static int prev(int e) { return e % 3 == 0 ? e + 2 : e - 1; }

    int level(int x, int y) const { return int(m_z[std::size_t(y) * m_stride + std::size_t(x)]); }

    i64 orient(int a, int b, int c) const
    {
        const i64 ax = m_pt[std::size_t(a)].x, ay = m_pt[std::size_t(a)].y;
        return (i64(m_pt[std::size_t(b)].x) - ax) * (i64(m_pt[std::size_t(c)].y) - ay) -
               (i64(m_pt[std::size_t(b)].y) - ay) * (i64(m_pt[std::size_t(c)].x) - ax);
    }

    int addPoint(int x, int y)
    {
        m_pt.push_back({x, y});
        if (m_kept)
            m_class[std::size_t(y) * std::size_t(m_W) + std::size_t(x)] = kInside;
        return int(m_pt.size()) - 1;
    }

    int newTriangle(int a, int b, int c)
    {
        const int t = int(m_tv.size() / 3);
        std::int32_t *v = m_tv.append(3);
        v[0] = a;
        v[1] = b;
        v[2] = c;
        std::int32_t *h = m_he.append(3);
        h[0] = h[1] = h[2] = -1;
        m_heapPos.push_back(-1);
        m_dirty.push_back(t);
        return t;
    }

    void setTriangle(int t, int a, int b, int c)
    {
        m_tv[3 * std::size_t(t)] = a;
        m_tv[3 * std::size_t(t) + 1] = b;
        m_tv[3 * std::size_t(t) + 2] = c;
        m_dirty.push_back(t);
    }

    void link(int e, int o)
    {
        m_he[std::size_t(e)] = o;
        if (o >= 0)
            m_he[std::size_t(o)] = e;
    }

    // Makes node n (inside triangle t or on one of its edges) a vertex.
    void insert(int t, int n)
    {
        const int p = addPoint(n % m_W, n / m_W);
        const int a = m_tv[3 * std::size_t(t)], b = m_tv[3 * std::size_t(t) + 1],
                  c = m_tv[3 * std::size_t(t) + 2];
        const i64 oab = orient(a, b, p), obc = orient(b, c, p), oca = orient(c, a, p);
        if (oab == 0)
            splitEdge(3 * t, p);
        else if (obc == 0)
            splitEdge(3 * t + 1, p);
        else if (oca == 0)
            splitEdge(3 * t + 2, p);
        else {
            const int h0 = m_he[3 * std::size_t(t)], h1 = m_he[3 * std::size_t(t) + 1],
                      h2 = m_he[3 * std::size_t(t) + 2];
            setTriangle(t, a, b, p);
            const int t1 = newTriangle(b, c, p), t2 = newTriangle(c, a, p);
            link(3 * t, h0);
            link(3 * t1, h1);
            link(3 * t2, h2);
            link(3 * t + 1, 3 * t1 + 2);
            link(3 * t1 + 1, 3 * t2 + 2);
            link(3 * t2 + 1, 3 * t + 2);
            legalize(3 * t);
            legalize(3 * t1);
            legalize(3 * t2);
        }
    }

    // p lies on the half-edge e (a -> b) of triangle t = (a, b, c).
    void splitEdge(int e, int p)
    {
        const int t = e / 3;
        const int a = m_tv[std::size_t(e)], b = m_tv[std::size_t(next(e))], c = m_tv[std::size_t(prev(e))];
        const int hb = m_he[std::size_t(next(e))], hc = m_he[std::size_t(prev(e))];
        const int o = m_he[std::size_t(e)];
        setTriangle(t, a, p, c);
        const int t1 = newTriangle(p, b, c);
        link(3 * t + 2, hc);
        link(3 * t1 + 1, hb);
        link(3 * t1 + 2, 3 * t + 1);
        if (o < 0) {
            m_he[3 * std::size_t(t)] = -1;
            m_he[3 * std::size_t(t1)] = -1;
            legalize(3 * t + 2);
            legalize(3 * t1 + 1);
            return;
        }
        const int u = o / 3;
        const int d = m_tv[std::size_t(prev(o))];
        const int hd1 = m_he[std::size_t(next(o))], hd2 = m_he[std::size_t(prev(o))];
        setTriangle(u, b, p, d);
        const int t2 = newTriangle(p, a, d);
        link(3 * u, 3 * t1);
        link(3 * u + 2, hd2);
        link(3 * t2, 3 * t);
        link(3 * t2 + 1, hd1);
        link(3 * t2 + 2, 3 * u + 1);
        legalize(3 * t + 2);
        legalize(3 * t1 + 1);
        legalize(3 * u + 2);
        legalize(3 * t2 + 1);
    }

    // Strictly inside the circle through a, b, c (counter-clockwise by orient)?
    bool inCircle(int a, int b, int c, int d) const
    {
        const i64 dx = m_pt[std::size_t(d)].x, dy = m_pt[std::size_t(d)].y;
        const i64 ax = m_pt[std::size_t(a)].x - dx, ay = m_pt[std::size_t(a)].y - dy;
        const i64 bx = m_pt[std::size_t(b)].x - dx, by = m_pt[std::size_t(b)].y - dy;
        const i64 cx = m_pt[std::size_t(c)].x - dx, cy = m_pt[std::size_t(c)].y - dy;
        if (m_smallGrid) {
            // |coordinates| < 2^14: each product below 2^58, the sum of three below 2^63
            const i64 det = (ax * ax + ay * ay) * (bx * cy - by * cx) -
                            (bx * bx + by * by) * (ax * cy - ay * cx) +
                            (cx * cx + cy * cy) * (ax * by - ay * bx);
            return det > 0;
        }
        const i128 a2 = i128(ax * ax + ay * ay), b2 = i128(bx * bx + by * by), c2 = i128(cx * cx + cy * cy);
        const i128 det =
            a2 * i128(bx * cy - by * cx) - b2 * i128(ax * cy - ay * cx) + c2 * i128(ax * by - ay * bx);
        return det > 0;
    }

    // Restores the Delaunay condition across half-edge e, whose triangle's third corner is the
    // new vertex.
    void legalize(int e)
    {
        const int o = m_he[std::size_t(e)];
        if (o < 0)
            return;
        const int t = e / 3, u = o / 3;
        const int a = m_tv[std::size_t(e)], b = m_tv[std::size_t(next(e))], p = m_tv[std::size_t(prev(e))];
        const int q = m_tv[std::size_t(prev(o))];
        if (!inCircle(a, b, p, q))
            return;
        const int hbp = m_he[std::size_t(next(e))], hpa = m_he[std::size_t(prev(e))];
        const int haq = m_he[std::size_t(next(o))], hqb = m_he[std::size_t(prev(o))];
        setTriangle(t, p, a, q);
        setTriangle(u, q, b, p);
        link(3 * t, hpa);
        link(3 * t + 1, haq);
        link(3 * t + 2, 3 * u + 2);
        link(3 * u, hqb);
        link(3 * u + 1, hbp);
        legalize(3 * t + 1);
        legalize(3 * u);
    }

    // Finds the triangle's worst node and files the triangle in the heap when that node is
    // further from the plane than the bound.
    // A triangle ready for scanning. Edge functions: w(x, y) = alpha x + beta y + gamma >= 0
    // inside, w = twice the area of the triangle the node makes with that edge; the plane times
    // a2 (twice the triangle's area) is their sum weighted by the opposite corners' levels.
    struct Setup
    {
        i64 al[3], be[3], ga[3];
        i64 Px, Py, P0, a2;
        i64 y0, y1, xmin, xmax;
    };
    Setup setup(int a, int b, int c) const
    {
        Setup s;
        const i64 ax = m_pt[std::size_t(a)].x, ay = m_pt[std::size_t(a)].y;
        const i64 bx = m_pt[std::size_t(b)].x, by = m_pt[std::size_t(b)].y;
        const i64 cx = m_pt[std::size_t(c)].x, cy = m_pt[std::size_t(c)].y;
        const i64 za = level(int(ax), int(ay)), zb = level(int(bx), int(by)), zc = level(int(cx), int(cy));
        s.a2 = orient(a, b, c);
        auto edge = [&](int i, i64 ux, i64 uy, i64 vx, i64 vy) {
            s.al[i] = -(vy - uy);
            s.be[i] = vx - ux;
            s.ga[i] = (vy - uy) * ux - (vx - ux) * uy;
        };
        edge(0, bx, by, cx, cy);
        edge(1, cx, cy, ax, ay);
        edge(2, ax, ay, bx, by);
        s.Px = za * s.al[0] + zb * s.al[1] + zc * s.al[2];
        s.Py = za * s.be[0] + zb * s.be[1] + zc * s.be[2];
        s.P0 = za * s.ga[0] + zb * s.ga[1] + zc * s.ga[2];
        s.y0 = std::min({ay, by, cy});
        s.y1 = std::max({ay, by, cy});
        s.xmin = std::min({ax, bx, cx});
        s.xmax = std::max({ax, bx, cx});
        return s;
    }
    // The nodes of row y inside the triangle: xl to xr; false when there are none.
    static bool rowSpan(const Setup &s, i64 y, i64 &xl, i64 &xr)
    {
        xl = s.xmin;
        xr = s.xmax;
        for (int i = 0; i < 3; ++i) {
            const i64 q = s.be[i] * y + s.ga[i];
            // q / alpha: a quotient of integers below 2^40 is at least 1 / |alpha| from any
            // integer it is not, far more than a double's rounding error, so floor and ceil of
            // the double quotient are exact, and much cheaper than dividing integers.
            if (s.al[i] > 0)
                xl = std::max(xl, ceilOf(double(-q) / double(s.al[i])));
            else if (s.al[i] < 0)
                xr = std::min(xr, floorOf(double(q) / double(-s.al[i])));
            else if (q < 0)
                return false;
        }
        return xl <= xr;
    }

    // Finds the triangle's worst node and files the triangle in the heap when that node is
    // further from the plane than the bound.
    void scan(int t)
    {
        const int a = m_tv[3 * std::size_t(t)], b = m_tv[3 * std::size_t(t) + 1],
                  c = m_tv[3 * std::size_t(t) + 2];
        if (orient(a, b, c) == 1) {
            // half a pixel square: no node but its corners, nothing to scan (most of a dense mesh)
            heapRemove(t);
            return;
        }
        const Setup st = setup(a, b, c);
        const i64 Px = st.Px, Py = st.Py, P0 = st.P0, a2 = st.a2;
        if (m_hasForced)
            for (int j = 0; j < 3; ++j) {
                const int e = 3 * t + j;
                if (m_he[std::size_t(e)] >= 0)
                    continue;
                const int n = forcedOn(m_tv[std::size_t(e)], m_tv[std::size_t(next(e))]);
                if (n >= 0) {
                    // a node chosen for a shared side comes first, whatever the bound
                    heapUpdate(t, std::numeric_limits<float>::infinity(), n, a2);
                    return;
                }
            }
        i64 best = 0;
        i64 bestNode = -1;
        const bool narrow = a2 <= m_max32Area2;
        for (i64 y = st.y0; y <= st.y1; ++y) {
            i64 xl, xr;
            if (!rowSpan(st, y, xl, xr))
                continue;
            const std::size_t rowStart = std::size_t(y) * std::size_t(m_W);
            const Level *row = m_z + std::size_t(y) * m_stride;
            const i64 base = Py * y + P0;
            // Of several nodes equally far from the plane the first is taken: which one matters
            // little once the redundant vertices are taken out again.
            auto consider = [&](i64 x) {
                i64 v = base + Px * x - a2 * i64(row[x]);
                v = v < 0 ? -v : v;
                if (v > best) {
                    best = v;
                    bestNode = i64(rowStart) + x;
                }
            };
            if (m_kept) {
                const std::uint8_t *cls = m_class.data() + rowStart;
                for (i64 x = xl; x <= xr; ++x) {
                    const std::uint8_t k = cls[x];
                    if (k == kOutside)
                        continue;
                    if (k == kOutline) {
                        // the outline comes first, whatever the bound
                        heapUpdate(t, std::numeric_limits<float>::infinity(), int(i64(rowStart) + x), a2);
                        return;
                    }
                    consider(x);
                }
                continue;
            }
            const int n = int(xr - xl + 1);
            if (n <= 16) {
                // short spans (most rows of small triangles): one plain pass, no call
                for (i64 x = xl; x <= xr; ++x)
                    consider(x);
                continue;
            }
            const i64 m = narrow ? i64(spanMax32(row + xl, n, std::int32_t(base + Px * xl), std::int32_t(Px),
                                                 std::int32_t(a2)))
                                 : spanMax64(row + xl, n, base + Px * xl, Px, a2);
            if (m > best) {
                i64 x = xl;
                for (;; ++x) {
                    const i64 v = base + Px * x - a2 * i64(row[x]);
                    if (v == m || v == -m)
                        break;
                }
                best = m;
                bestNode = i64(rowStart) + x;
            }
        }
        const bool over = bestNode >= 0 && double(best) > m_bound * double(a2);
        if (!over) {
            heapRemove(t);
            return;
        }
        heapUpdate(t, float(double(best) / double(a2)), int(bestNode), a2);
    }

    // The node index of a node chosen for a shared side strictly between a and b (an edge on
    // the tile's outline), or -1.
    int forcedOn(int a, int b) const
    {
        const Point pa = m_pt[std::size_t(a)], pb = m_pt[std::size_t(b)];
        int side = -1, lo = 0, hi = 0;
        if (pa.x == pb.x && (pa.x == 0 || pa.x == m_W - 1)) {
            side = pa.x == 0 ? 0 : 1;
            lo = std::min(pa.y, pb.y);
            hi = std::max(pa.y, pb.y);
        } else if (pa.y == pb.y && (pa.y == 0 || pa.y == m_H - 1)) {
            side = pa.y == 0 ? 2 : 3;
            lo = std::min(pa.x, pb.x);
            hi = std::max(pa.x, pb.x);
        }
        if (side < 0)
            return -1;
        const std::vector<int> &f = m_tile.forced[side];
        const auto it = std::upper_bound(f.begin(), f.end(), lo);
        if (it == f.end() || *it >= hi)
            return -1;
        switch (side) {
        case 0:
            return *it * m_W;
        case 1:
            return *it * m_W + m_W - 1;
        case 2:
            return *it;
        default:
            return (m_H - 1) * m_W + *it;
        }
    }

    // --- the heap of triangles over the bound, worst first; keys kept in the heap itself, so
    // sifting reads one array ---
    // Each triangle over the bound sits in the heap with its worst node and its area (twice
    // it, below 2^31 for any image we load); the areas' sum is kept for the progress. The
    // order only chooses which node goes in next, so a float error is enough for it.
    struct HeapEntry
    {
        float error;
        std::int32_t triangle;
        std::int32_t node;
        std::int32_t area2;
    };

    // Four children to a node: half the levels of a binary heap, and the children side by side.
    // An entry moves into the hole it leaves instead of being swapped step by step.
    void place(int i, const HeapEntry &h)
    {
        m_heap[std::size_t(i)] = h;
        m_heapPos[std::size_t(h.triangle)] = i;
    }
    void up(int i)
    {
        const HeapEntry h = m_heap[std::size_t(i)];
        while (i > 0) {
            const int parent = (i - 1) / 4;
            if (!(h.error > m_heap[std::size_t(parent)].error))
                break;
            place(i, m_heap[std::size_t(parent)]);
            i = parent;
        }
        place(i, h);
    }
    void down(int i)
    {
        const HeapEntry h = m_heap[std::size_t(i)];
        const int n = int(m_heap.size());
        for (;;) {
            const int first = 4 * i + 1;
            if (first >= n)
                break;
            const int last = std::min(first + 4, n);
            int best = first;
            for (int c = first + 1; c < last; ++c)
                if (m_heap[std::size_t(c)].error > m_heap[std::size_t(best)].error)
                    best = c;
            if (!(m_heap[std::size_t(best)].error > h.error))
                break;
            place(i, m_heap[std::size_t(best)]);
            i = best;
        }
        place(i, h);
    }
    void heapUpdate(int t, float error, int node, i64 area2)
    {
        int i = m_heapPos[std::size_t(t)];
        m_openArea += area2;
        if (i < 0) {
            i = int(m_heap.size());
            m_heap.push_back({error, t, node, std::int32_t(area2)});
            m_heapPos[std::size_t(t)] = i;
            up(i);
            return;
        }
        HeapEntry &h = m_heap[std::size_t(i)];
        const float old = h.error;
        m_openArea -= h.area2;
        h.error = error;
        h.node = node;
        h.area2 = std::int32_t(area2);
        if (error > old)
            up(i);
        else
            down(i);
    }
    void heapRemove(int t)
    {
        const int i = m_heapPos[std::size_t(t)];
        if (i < 0)
            return;
        const int last = int(m_heap.size()) - 1;
        m_heapPos[std::size_t(t)] = -1;
        m_openArea -= m_heap[std::size_t(i)].area2;
        if (i != last) {
            place(i, m_heap[std::size_t(last)]);
            m_heap.pop_back();
            up(i);
            down(i);
        } else {
            m_heap.pop_back();
        }
    }

    // The share of the area whose triangles are within the bound.
    double finishedShare() const
    {
        return 1.0 - double(m_openArea) / (2.0 * double(m_W - 1) * double(m_H - 1));
    }

    // --- after the insertion: vertices the bound no longer needs go again ---
    //
    // A vertex inserted early can be made redundant by the ones inserted later around it. Each
    // vertex is tried, and tried again whenever a neighbour goes: the hole its star leaves is
    // triangulated anew (ears cut in Delaunay order), and the vertex stays out when no node of
    // the hole leaves the bound. The mesh stays a triangulation of the same area, so the
    // guarantee and the cover hold as before; it is no longer Delaunay, which nothing needs.

    // The half-edges leaving v, counter-clockwise around it, starting at the tile border for a
    // vertex on it. False for a star too large to be worth the work.
    bool star(int v, std::vector<int> &edges, bool &closed) const
    {
        // Forward first: an inner vertex comes round to where it started, and only a vertex on
        // the border needs the walk back to its first edge.
        const int first = m_vertexEdge[std::size_t(v)];
        edges.clear();
        int e = first;
        closed = true;
        for (;;) {
            edges.push_back(e);
            if (int(edges.size()) > kMaxStar)
                return false;
            const int o = m_he[std::size_t(prev(e))];
            if (o == first)
                return true;
            if (o < 0) {
                closed = false;
                break;
            }
            e = o;
        }
        // on the border: walk back from the first edge to the border, then round again
        e = first;
        for (;;) {
            const int o = m_he[std::size_t(e)];
            if (o < 0)
                break;
            e = next(o);
            edges.insert(edges.begin(), e);
            if (int(edges.size()) > kMaxStar)
                return false;
        }
        return true;
    }

    // Is some node of triangle (a, b, c) further from its plane than the bound?
    bool exceeds(int a, int b, int c) const
    {
        if (orient(a, b, c) == 1)
            return false; // no node but its corners
        const Setup st = setup(a, b, c);
        const double limit = m_bound * double(st.a2);
        const bool narrow = st.a2 <= m_max32Area2;
        for (i64 y = st.y0; y <= st.y1; ++y) {
            i64 xl, xr;
            if (!rowSpan(st, y, xl, xr))
                continue;
            const Level *row = m_z + std::size_t(y) * m_stride + std::size_t(xl);
            const i64 base = st.Py * y + st.P0 + st.Px * xl;
            const int n = int(xr - xl + 1);
            const i64 m =
                narrow ? i64(spanMax32(row, n, std::int32_t(base), std::int32_t(st.Px), std::int32_t(st.a2)))
                       : spanMax64(row, n, base, st.Px, st.a2);
            if (double(m) > limit)
                return true;
        }
        return false;
    }

    // Tries to take vertex v out; true when it went.
    bool tryRemove(int v)
    {
        const Point pv = m_pt[std::size_t(v)];
        if ((pv.x == 0 && m_tile.shared[0]) || (pv.x == m_W - 1 && m_tile.shared[1]) ||
            (pv.y == 0 && m_tile.shared[2]) || (pv.y == m_H - 1 && m_tile.shared[3]))
            return false; // on a side shared with another tile
        bool closed = false;
        if (!star(v, m_starEdges, closed))
            return false;
        const std::size_t k = m_starEdges.size();
        // the hole's outline, counter-clockwise, with the half-edge across each of its sides
        m_poly.clear();
        m_across.clear();
        for (std::size_t i = 0; i < k; ++i) {
            const int e = m_starEdges[i];
            if (m_kept &&
                !keptTriangle(m_tv[std::size_t(e)], m_tv[std::size_t(next(e))], m_tv[std::size_t(prev(e))]))
                return false; // on the outline of the left-out quads: it stays
            m_poly.push_back(m_tv[std::size_t(next(e))]);
            m_across.push_back(m_he[std::size_t(next(e))]);
        }
        if (!closed) {
            // on the tile border: only between two border neighbours in line with it
            const int last = m_tv[std::size_t(prev(m_starEdges.back()))];
            if (orient(last, v, m_poly[0]) != 0)
                return false;
            m_poly.push_back(last);
            m_across.push_back(-1);
        }
        m_ring.assign(m_poly.begin(), m_poly.end());
        // the new triangles go into the star's first slots
        m_newTris.clear();
        std::size_t slot = 0;
        auto slotOf = [&](std::size_t i) { return m_starEdges[i] / 3; };
        while (m_poly.size() > 3) {
            const std::size_t n = m_poly.size();
            std::size_t chosen = n;
            for (std::size_t i = 0; i < n; ++i) {
                const int a = m_poly[(i + n - 1) % n], b = m_poly[i], c = m_poly[(i + 1) % n];
                if (orient(a, b, c) <= 0)
                    continue;
                bool ear = true, delaunay = true;
                for (std::size_t j = 0; j < n && ear; ++j) {
                    const int q = m_poly[j];
                    if (q == a || q == b || q == c)
                        continue;
                    if (orient(a, b, q) >= 0 && orient(b, c, q) >= 0 && orient(c, a, q) >= 0)
                        ear = false;
                    else if (delaunay && inCircle(a, b, c, q))
                        delaunay = false;
                }
                if (!ear)
                    continue;
                if (chosen == n)
                    chosen = i;
                if (delaunay) {
                    chosen = i;
                    break;
                }
            }
            if (chosen == n)
                return false;
            const std::size_t i = chosen, before = (i + n - 1) % n;
            const int t = slotOf(slot++);
            m_newTris.push_back(
                {t, {m_poly[before], m_poly[i], m_poly[(i + 1) % n]}, {m_across[before], m_across[i], -1}});
            // the cut side is seen from the rest of the hole across the new triangle's third side
            m_across[before] = 3 * t + 2;
            m_poly.erase(m_poly.begin() + std::ptrdiff_t(i));
            m_across.erase(m_across.begin() + std::ptrdiff_t(i));
        }
        if (orient(m_poly[0], m_poly[1], m_poly[2]) <= 0)
            return false;
        const int last = slotOf(slot++);
        m_newTris.push_back(
            {last, {m_poly[0], m_poly[1], m_poly[2]}, {m_across[0], m_across[1], m_across[2]}});
        // The vertex's own node is where the new surface most often leaves the bound: test it
        // alone first, then every node.
        for (const NewTriangle &n : m_newTris) {
            const int a = n.corner[0], b = n.corner[1], c = n.corner[2];
            if (orient(a, b, v) >= 0 && orient(b, c, v) >= 0 && orient(c, a, v) >= 0) {
                const Setup st = setup(a, b, c);
                const i64 x = m_pt[std::size_t(v)].x, y = m_pt[std::size_t(v)].y;
                const i64 d = st.Px * x + st.Py * y + st.P0 - st.a2 * level(int(x), int(y));
                if (double(d < 0 ? -d : d) > m_bound * double(st.a2))
                    return false;
                break;
            }
        }
        for (const NewTriangle &n : m_newTris)
            if (exceeds(n.corner[0], n.corner[1], n.corner[2]))
                return false;

        // It goes: the new triangles in, the star's other slots out.
        for (const NewTriangle &n : m_newTris)
            for (int j = 0; j < 3; ++j) {
                m_tv[3 * std::size_t(n.slot) + std::size_t(j)] = n.corner[j];
                m_vertexEdge[std::size_t(n.corner[j])] = 3 * n.slot + j;
            }
        for (const NewTriangle &n : m_newTris)
            for (int j = 0; j < 3; ++j)
                // an ear's third side is linked by the triangle cut after it
                if (j < 2 || &n == &m_newTris.back())
                    link(3 * n.slot + j, n.across[j]);
        for (std::size_t i = slot; i < k; ++i) {
            const int t = slotOf(i);
            m_tv[3 * std::size_t(t)] = -1;
        }
        m_vertexEdge[std::size_t(v)] = -1;
        return true;
    }

    // Tries every vertex, and each again when a neighbour went. False when cancelled.
    bool removeRedundant()
    {
        const std::size_t V = m_pt.size();
        m_vertexEdge.assign(V, -1);
        for (std::size_t t = 0; t < m_tv.size(); t += 3)
            for (std::size_t j = 0; j < 3; ++j)
                m_vertexEdge[std::size_t(m_tv[t + j])] = int(t + j);
        // One sweep over the vertices row by row, so that neighbours, which share triangles,
        // follow each other and find them in the cache (the four tile corners stay); the
        // neighbours of each vertex that went are tried again.
        std::vector<std::int32_t> order(V > 4 ? V - 4 : 0);
        {
            std::vector<std::int32_t> rowStart(std::size_t(m_H) + 1, 0);
            for (std::size_t v = 4; v < V; ++v)
                ++rowStart[std::size_t(m_pt[v].y) + 1];
            for (int y = 0; y < m_H; ++y)
                rowStart[std::size_t(y) + 1] += rowStart[std::size_t(y)];
            for (std::size_t v = 4; v < V; ++v)
                order[std::size_t(rowStart[std::size_t(m_pt[v].y)]++)] = std::int32_t(v);
        }
        enum : std::uint8_t { kAhead, kSwept, kQueued };
        std::vector<std::uint8_t> state(V, kAhead);
        std::vector<int> again;
        std::size_t steps = 0;
        std::size_t sweep = 0;
        for (;;) {
            int v;
            if (!again.empty()) {
                v = again.back();
                again.pop_back();
                state[std::size_t(v)] = kSwept;
            } else if (sweep < order.size()) {
                v = order[sweep++];
                state[std::size_t(v)] = kSwept;
            } else {
                break;
            }
            if (m_vertexEdge[std::size_t(v)] < 0)
                continue;
            if (m_progress && (++steps & 0x3FFF) == 0 &&
                !m_progress(0.8 + 0.2 * double(sweep) / double(std::max<std::size_t>(order.size(), 1))))
                return false;
            if (!tryRemove(v))
                continue;
            for (int n : m_ring)
                if (n >= 4 && state[std::size_t(n)] == kSwept) {
                    state[std::size_t(n)] = kQueued;
                    again.push_back(n);
                }
        }
        m_vertexEdge = {};
        return true;
    }

    // --- left-out quads ---
    bool keptQuad(int qx, int qy) const
    {
        return m_kept[std::size_t(qy) * m_keptStride + std::size_t(qx)] != 0;
    }
    void classifyNodes()
    {
        // only the tile's own quads count here; the lines it shares were settled beforehand
        m_class.resize(std::size_t(m_W) * std::size_t(m_H));
        for (int y = 0; y < m_H; ++y)
            for (int x = 0; x < m_W; ++x)
                m_class[std::size_t(y) * std::size_t(m_W) + std::size_t(x)] =
                    nodeClass(m_kept, m_keptStride, m_W - 1, m_H - 1, x, y);
    }
    // Every triangle lies wholly inside or outside the kept quads (see the header), so the quad
    // under its centroid tells.
    bool keptTriangle(int a, int b, int c) const
    {
        const i64 sx = i64(m_pt[std::size_t(a)].x) + m_pt[std::size_t(b)].x + m_pt[std::size_t(c)].x;
        const i64 sy = i64(m_pt[std::size_t(a)].y) + m_pt[std::size_t(b)].y + m_pt[std::size_t(c)].y;
        const int qx = int(std::min<i64>(sx / 3, m_W - 2)), qy = int(std::min<i64>(sy / 3, m_H - 2));
        return keptQuad(qx, qy);
    }

    const int m_W, m_H;
    const std::size_t m_stride;
    const Level *m_z;
    const std::uint8_t *m_kept;
    const std::size_t m_keptStride;
    const Tile &m_tile;
    bool m_hasForced = false;
    const double m_bound;
    const MeshProgress &m_progress;
    i64 m_max32Area2 = 0;
    const bool m_smallGrid = m_W < (1 << 14) && m_H < (1 << 14);
    std::vector<std::uint8_t> m_class;
    struct Point
    {
        std::int32_t x, y;
    };
    GrowArray<Point> m_pt;
    // three corners and three opposite half-edges per triangle
    GrowArray<std::int32_t> m_tv, m_he;
    GrowArray<std::int32_t> m_heapPos;
    GrowArray<HeapEntry> m_heap;
    i64 m_openArea = 0;
    // the removal pass: one half-edge leaving each vertex (-1: gone), and its scratch tables
    static constexpr int kMaxStar = 48;
    std::vector<std::int32_t> m_vertexEdge;
    std::vector<int> m_starEdges, m_poly, m_across, m_ring;
    struct NewTriangle
    {
        int slot;
        int corner[3];
        int across[3];
    };
    std::vector<NewTriangle> m_newTris;
    std::vector<int> m_dirty;
};

} // namespace

namespace {

// The nodes of the line from (x, y) n nodes in direction (dx, dy) that must be vertices so that
// the straight pieces between them keep the bound (both ends always are): the worst node of a
// piece splits it, outline nodes first. Appends the positions strictly inside, plus origin.
template <class Level>
void simplifyLine(const HeightGrid &g, const Level *z, int x, int y, int dx, int dy, int n, double bound,
                  int origin, std::vector<int> &out)
{
    auto at = [&](int k) {
        return i64(z[std::size_t(y + k * dy) * std::size_t(g.width) + std::size_t(x + k * dx)]);
    };
    std::vector<std::pair<int, int>> pieces{{0, n - 1}};
    const std::size_t first = out.size();
    while (!pieces.empty()) {
        const auto [a, b] = pieces.back();
        pieces.pop_back();
        const i64 za = at(a), zb = at(b), len = b - a;
        i64 worst = -1;
        int split = -1;
        for (int k = a + 1; k < b; ++k) {
            const std::uint8_t c = g.keptQuads ? nodeClass(g.keptQuads, std::size_t(g.width - 1), g.width - 1,
                                                           g.height - 1, x + k * dx, y + k * dy)
                                               : std::uint8_t(kInside);
            if (c == kOutside)
                continue;
            if (c == kOutline) {
                split = k;
                worst = std::numeric_limits<i64>::max();
                break;
            }
            i64 e = za * (b - k) + zb * (k - a) - at(k) * len;
            e = e < 0 ? -e : e;
            if (e > worst) {
                worst = e;
                split = k;
            }
        }
        if (split < 0 || !(double(worst) > bound * double(len)))
            continue;
        out.push_back(origin + split);
        pieces.push_back({a, split});
        pieces.push_back({split, b});
    }
    std::sort(out.begin() + std::ptrdiff_t(first), out.end());
}

// Nodes along a tile's side. Measured on the benchmark images (one core, smallest of three)
// against meshing them whole: a third less time and at most 60 % of the memory on dense
// meshes, and faster on coarse ones too (the first, largest triangles are no longer scanned
// over the whole image again and again), for 0.1 % more triangles on dense meshes and up to
// 13 % on smooth ones at one or two gray steps. Tiles of 257 cost half as many extra triangles
// there but were 10-50 % slower at every bound; tiles of 65 were slower again.
constexpr int kTileSide = 129;

// Meshes the grid tile by tile: the lines between tiles are simplified first, to the same
// bound, so neighbouring tiles meet in the same vertices without cracks; then the tiles are
// meshed on all cores at once (each on its own, in memory of its size, close in the cache) and
// joined in their order, so the result never depends on which core was faster.
template <class Level>
AdaptiveMesh meshTiled(const HeightGrid &g, const Level *z, int side, int maxLevel, double bound,
                       const MeshProgress &progress)
{
    const int W = g.width, H = g.height;
    const int nx = std::max(1, (W - 1 + side - 2) / (side - 1)),
              ny = std::max(1, (H - 1 + side - 2) / (side - 1));
    std::vector<int> xs(std::size_t(nx) + 1), ys(std::size_t(ny) + 1);
    for (int i = 0; i <= nx; ++i)
        xs[std::size_t(i)] = int(i64(i) * (W - 1) / nx);
    for (int j = 0; j <= ny; ++j)
        ys[std::size_t(j)] = int(i64(j) * (H - 1) / ny);
    // the vertices on the lines between tiles, per line and per tile side
    std::vector<std::vector<int>> columnNodes(std::size_t(nx) + 1), rowNodes(std::size_t(ny) + 1);
    for (int i = g.wrapColumns ? 0 : 1; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            simplifyLine(g, z, xs[std::size_t(i)], ys[std::size_t(j)], 0, 1,
                         ys[std::size_t(j) + 1] - ys[std::size_t(j)] + 1, bound, ys[std::size_t(j)],
                         columnNodes[std::size_t(i)]);
    for (int j = 1; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            simplifyLine(g, z, xs[std::size_t(i)], ys[std::size_t(j)], 1, 0,
                         xs[std::size_t(i) + 1] - xs[std::size_t(i)] + 1, bound, xs[std::size_t(i)],
                         rowNodes[std::size_t(j)]);
    if (g.wrapColumns)
        columnNodes[std::size_t(nx)] = columnNodes[0];
    auto within = [](const std::vector<int> &line, int from, int to, std::vector<int> &out) {
        for (auto it = std::upper_bound(line.begin(), line.end(), from); it != line.end() && *it < to; ++it)
            out.push_back(*it - from);
    };
    std::vector<Tile> tiles(std::size_t(nx) * std::size_t(ny));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            Tile &t = tiles[std::size_t(j) * std::size_t(nx) + std::size_t(i)];
            t.x0 = xs[std::size_t(i)];
            t.y0 = ys[std::size_t(j)];
            t.width = xs[std::size_t(i) + 1] - t.x0 + 1;
            t.height = ys[std::size_t(j) + 1] - t.y0 + 1;
            t.shared[0] = i > 0 || g.wrapColumns;
            t.shared[1] = i < nx - 1 || g.wrapColumns;
            t.shared[2] = j > 0;
            t.shared[3] = j < ny - 1;
            if (t.shared[0])
                within(columnNodes[std::size_t(i)], t.y0, t.y0 + t.height - 1, t.forced[0]);
            if (t.shared[1])
                within(columnNodes[std::size_t(i) + 1], t.y0, t.y0 + t.height - 1, t.forced[1]);
            if (t.shared[2])
                within(rowNodes[std::size_t(j)], t.x0, t.x0 + t.width - 1, t.forced[2]);
            if (t.shared[3])
                within(rowNodes[std::size_t(j) + 1], t.x0, t.x0 + t.width - 1, t.forced[3]);
        }
    columnNodes = {};
    rowNodes = {};

    // The cores share the tiles; this thread also reports the progress (the caller's progress
    // may only be called from here) and joins finished tiles in their order.
    const std::size_t count = tiles.size();
    std::atomic<std::size_t> nextTile{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::unique_ptr<AdaptiveMesh>> results(count);
    std::exception_ptr failure;
    const double total = double(W - 1) * double(H - 1);
    double doneArea = 0, shown = 0;

    auto meshOne = [&](std::size_t k, const MeshProgress &tileProgress) {
        const Tile &t = tiles[k];
        auto m = std::make_unique<AdaptiveMesh>(Mesher<Level>(g, z, t, maxLevel, bound, tileProgress).run());
        std::lock_guard<std::mutex> lock(mutex);
        if (m->cancelled)
            stop = true;
        results[k] = std::move(m);
        finished.notify_all();
    };
    auto helperLoop = [&] {
        const MeshProgress onlyStop = [&](double) { return !stop.load(); };
        try {
            for (std::size_t k; !stop && (k = nextTile++) < count;)
                meshOne(k, onlyStop);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
            finished.notify_all();
        }
    };
    // Whatever may throw comes before the helpers run or inside the guard below: a thread still
    // running when its std::thread goes away ends the program.
    AdaptiveMesh out;
    out.pieces.reserve(count);
    const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    helpers.reserve(cores);
    try {
        for (unsigned c = 1; c < cores && c < count; ++c)
            helpers.emplace_back(helperLoop);
    } catch (...) {
        // no thread for another helper: those started stop at their next tile
        stop = true;
        for (std::thread &h : helpers)
            h.join();
        throw;
    }

    std::size_t joined = 0;
    // Tiles meet in the same nodes and corners are node positions: joining a tile is taking its
    // piece as it is.
    auto join = [&](std::size_t k, AdaptiveMesh &m) {
        const Tile &t = tiles[k];
        for (AdaptiveMesh::Piece &p : m.pieces)
            out.pieces.push_back(std::move(p));
        doneArea += double(t.width - 1) * double(t.height - 1);
    };
    auto joinReady = [&] {
        for (;;) {
            std::unique_ptr<AdaptiveMesh> m;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (joined == count || !results[joined])
                    return;
                m = std::move(results[joined]);
            }
            if (!m->cancelled)
                join(joined, *m);
            ++joined;
        }
    };
    auto report = [&](double part) {
        if (stop)
            return false;
        shown = std::max(shown, part);
        if (progress && !progress(shown))
            stop = true;
        return !stop.load();
    };
    try {
        for (std::size_t k; !stop && (k = nextTile++) < count;) {
            const Tile &t = tiles[k];
            const double area = double(t.width - 1) * double(t.height - 1);
            const MeshProgress mine = [&](double f) { return report((doneArea + f * area) / total); };
            meshOne(k, mine);
            joinReady();
            report(doneArea / total); // at least once a tile, however small
        }
        // the other cores' last tiles; the progress goes on being asked meanwhile
        while (!stop && joined < count) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                finished.wait_for(lock, std::chrono::milliseconds(50), [&] {
                    return stop.load() || (joined < count && results[joined] != nullptr);
                });
            }
            joinReady();
            report(doneArea / total);
        }
    } catch (...) {
        stop = true;
        for (std::thread &h : helpers)
            h.join();
        throw;
    }
    for (std::thread &h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
    if (stop || joined < count) {
        AdaptiveMesh cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    progress &&progress(1.0);
    return out;
}

template <class Level>
AdaptiveMesh mesh(const HeightGrid &g, const Level *z, double bound, const MeshProgress &progress)
{
    int maxLevel = 0;
    const std::size_t n = std::size_t(g.width) * std::size_t(g.height);
    for (std::size_t i = 0; i < n; ++i)
        maxLevel = std::max(maxLevel, int(z[i]));
    const int side = g.tileSide > 1 ? std::max(g.tileSide, 3) : kTileSide;
    // A wrapped grid always goes through the tiles, whose shared sides keep the chosen nodes.
    if (g.width > side || g.height > side || g.wrapColumns)
        return meshTiled(g, z, side, maxLevel, bound, progress);
    Tile whole;
    whole.width = g.width;
    whole.height = g.height;
    return Mesher<Level>(g, z, whole, maxLevel, bound, progress).run();
}

} // namespace

AdaptiveMesh buildAdaptiveMesh(const HeightGrid &grid, double maxErrorLevels, const MeshProgress &progress)
{
    if (grid.width < 2 || grid.height < 2)
        return {};
    const double bound = std::max(maxErrorLevels, 0.0);
    if (grid.levels16)
        return mesh(grid, grid.levels16, bound, progress);
    return mesh(grid, grid.levels8, bound, progress);
}

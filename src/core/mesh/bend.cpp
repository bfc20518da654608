// SPDX-License-Identifier: GPL-3.0-or-later
#include "bend.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

std::vector<double> sliceCuts(const CoordinateMapping &k, double sliceWidth)
{
    std::vector<double> cuts;
    if (!(sliceWidth > 0) || k.W < 2)
        return cuts;
    const double pitch = k.width / double(k.W - 1);
    if (pitch <= sliceWidth) {
        // Whole columns per slice: the cuts lie on column lines (the same doubles as the
        // columns' X), so the pixel quads themselves are never cut.
        const int every = std::max(1, int(sliceWidth / pitch));
        for (int c = every; c < k.W - 1; c += every)
            cuts.push_back(k.X3D(c));
        return cuts;
    }
    // Columns wider than a slice: every column line, and equal parts between.
    const int parts = int(std::ceil(pitch / sliceWidth));
    for (int c = 0; c < k.W - 1; ++c) {
        const double a = k.X3D(c), b = k.X3D(c + 1);
        if (c > 0)
            cuts.push_back(a);
        for (int p = 1; p < parts; ++p)
            cuts.push_back(a + (b - a) * double(p) / double(parts));
    }
    return cuts;
}

Bend::Bend(const Bending &bending, double width, double floorZ, double topZ)
    : m_bending(bending), m_width(width), m_floor(floorZ), m_ring(bending.shape == Bending::Shape::Cylinder),
      m_sign(bending.reliefInside ? -1.0 : 1.0),
      m_offset(bending.shape == Bending::Shape::Arc ? width / 2 : 0.0)
{
    // The outermost radius, and the half angle the part spans: the box's corner from the axis.
    const double outer = bending.radius + (bending.reliefInside ? 0.0 : topZ - floorZ);
    const double halfSpan = m_ring ? std::numbers::pi : width / bending.radius / 2;
    m_axisX = halfSpan >= std::numbers::pi / 2 ? outer : outer * std::sin(halfSpan);
    m_axisY = outer;
}

void Bend::place(double x, double y, double z, double *out) const
{
    const double angle = (seamX(x) - m_offset) / m_bending.radius;
    const double r = m_bending.radius + m_sign * (z - m_floor);
    out[0] = m_axisX + r * std::sin(angle);
    out[1] = m_axisY - r * std::cos(angle);
    out[2] = y;
    for (int k = 0; k < 3; ++k)
        if (out[k] == 0)
            out[k] = 0; // no -0.0
}

BendSink::BendSink(FaceSink &out, const Bend &bend, std::vector<double> cuts, bool placeCorners)
    : m_out(out), m_bend(bend), m_cuts(std::move(cuts)), m_place(placeCorners)
{
}

void BendSink::put(const P &p, double *out) const
{
    if (m_place) {
        m_bend.place(p.x, p.y, p.z, out);
    } else {
        out[0] = m_bend.seamX(p.x);
        out[1] = p.y;
        out[2] = p.z;
    }
}

bool BendSink::onSeam(const P &a, const P &b, const P &c) const
{
    if (m_bend.bending().shape != Bending::Shape::Cylinder)
        return false;
    for (const double x : {0.0, m_bend.width()})
        if (a.x == x && b.x == x && c.x == x)
            return true;
    return false;
}

void BendSink::handOn(const P &a, const P &b, const P &c)
{
    if (onSeam(a, b, c))
        return;
    Triangle t;
    put(a, &t[0]);
    // With the relief inside the bend mirrors the solid; the corners turn the other way round
    // to keep every triangle counter-clockwise seen from outside.
    if (m_bend.mirrors()) {
        put(c, &t[3]);
        put(b, &t[6]);
    } else {
        put(b, &t[3]);
        put(c, &t[6]);
    }
    m_out.addTriangle(t);
}

BendSink::P BendSink::cross(const P &a, const P &b, double x) const
{
    // From the edge's ends in one order whichever piece asks: both pieces sharing the edge get
    // the same point.
    const bool swap = std::tie(b.x, b.y, b.z) < std::tie(a.x, a.y, a.z);
    const P &p = swap ? b : a, &q = swap ? a : b;
    const double t = (x - p.x) / (q.x - p.x);
    return {x, p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)};
}

void BendSink::slice(const P &a, const P &b, const P &c)
{
    const double lo = std::min({a.x, b.x, c.x}), hi = std::max({a.x, b.x, c.x});
    auto first = std::upper_bound(m_cuts.begin(), m_cuts.end(), lo);
    auto last = std::lower_bound(first, m_cuts.end(), hi);
    if (first == last) {
        handOn(a, b, c);
        return;
    }
    // The outline with the crossings of every cut line, in the order around the piece.
    P ring[3 + 3 * 64];
    std::vector<P> longRing;
    const std::size_t crossings = std::size_t(last - first);
    P *outline = ring;
    if (3 + 2 * crossings > sizeof ring / sizeof ring[0]) {
        longRing.resize(3 + 2 * crossings);
        outline = longRing.data();
    }
    std::size_t n = 0;
    const P corners[3] = {a, b, c};
    for (int e = 0; e < 3; ++e) {
        const P &p = corners[e], &q = corners[(e + 1) % 3];
        outline[n++] = p;
        if (p.x < q.x) {
            for (auto it = std::upper_bound(first, last, p.x); it != last && *it < q.x; ++it)
                outline[n++] = cross(p, q, *it);
        } else if (q.x < p.x) {
            auto it = std::lower_bound(first, last, p.x);
            while (it != first) {
                --it;
                if (*it <= q.x)
                    break;
                outline[n++] = cross(p, q, *it);
            }
        }
    }
    // Each slice is the convex piece of the outline between two neighbouring lines; a fan
    // from its first corner triangulates it.
    P piece[8];
    for (std::size_t s = 0; s <= crossings; ++s) {
        const double l = s == 0 ? lo : first[std::ptrdiff_t(s) - 1];
        const double r = s == crossings ? hi : first[std::ptrdiff_t(s)];
        // The outline's corners within the slice follow each other around it (the piece is
        // convex), so any start gives the piece in order.
        int m = 0;
        for (std::size_t k = 0; k < n && m < 8; ++k) {
            const P &p = outline[k];
            if (p.x >= l && p.x <= r)
                piece[m++] = p;
        }
        for (int k = 1; k + 1 < m; ++k)
            handOn(piece[0], piece[k], piece[k + 1]);
    }
}

void BendSink::addTriangle(const Triangle &t)
{
    slice({t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]});
}

void BendSink::add(const TReal3DFace &f)
{
    const P c0{f[0], f[1], f[2]}, c1{f[3], f[4], f[5]}, c2{f[6], f[7], f[8]}, c3{f[9], f[10], f[11]};
    if (m_bend.bending().shape == Bending::Shape::Cylinder) {
        for (const double x : {0.0, m_bend.width()})
            if (c0.x == x && c1.x == x && c2.x == x && c3.x == x)
                return;
    }
    const double lo = std::min({c0.x, c1.x, c2.x, c3.x}), hi = std::max({c0.x, c1.x, c2.x, c3.x});
    const auto first = std::upper_bound(m_cuts.begin(), m_cuts.end(), lo);
    if (first == m_cuts.end() || *first >= hi) {
        // Within one slice: the face stays a face, its corners on the curve.
        TReal3DFace out;
        put(c0, &out[0]);
        put(c1, &out[3]);
        put(c2, &out[6]);
        put(c3, &out[9]);
        if (m_bend.mirrors()) {
            // mirrored: corner 1 and 2 change places, which turns the face and keeps the
            // diagonal 0-3 that splits it
            for (int k = 0; k < 3; ++k)
                std::swap(out[std::size_t(3 + k)], out[std::size_t(6 + k)]);
        }
        m_out.add(out);
        return;
    }
    // Split as every writer of triangles splits a face: (0, 2, 3) and (0, 3, 1).
    slice(c0, c2, c3);
    slice(c0, c3, c1);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "solid.h"

#include "adaptivesurface.h"
#include "bend.h"
#include "rastertraits.h"
#include "talvorinerror.h"

#include <algorithm>
#include <vector>

namespace {

// A corner of the solid.
struct P3
{
    double x, y, z;
};

template <class Pixel> class Solid
{
    using Traits = RasterTraits<Pixel>;

public:
    Solid(const RunInput<Pixel> &in, const ReliefOptions &o)
        : m_o(o), m_image(in.image), m_t(coordinatesOf(in, o), Traits::levels)
    {
        m_W = m_image.width();
        m_H = m_image.height();
        // White pixels that would be left out lie on the floor of the depth range instead:
        // the level whose Z is 0.
        m_whiteLevel = o.darkHigh ? in.maxGray : in.minGray;

        const SolidFrame f = solidFrame(o, in.aspectRatio);
        m_B = f.B;
        m_Hr = f.Hr;
        m_R = f.R;
        m_Zr = f.Zr;
        m_Zb = f.Zb;
        if (o.bending.curved())
            m_cuts = sliceCuts(coordinatesOf(in, o), o.bending.sliceWidth);
    }

    void check() const
    {
        if (m_W < 2 || m_H < 2)
            throw TalvorinError("A watertight solid needs an image at least 2 pixels wide and high.");
    }

    // A text file rounds every number. Corners that differ as doubles but print alike would
    // pinch the written mesh (degenerate triangles, edges shared by more than two), so such
    // settings are refused (`refuse` throws) instead of written.
    void checkText(const NumberText &text, const TextClash &refuse) const
    {
        auto checkAxis = [&](std::vector<double> values, const char *what) {
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            std::string previous;
            for (double v : values) {
                std::string printed = text(v);
                if (printed == previous)
                    refuse(printed, what);
                previous = std::move(printed);
            }
        };
        std::vector<double> xs = m_t.X, ys = m_t.Y;
        xs.insert(xs.end(), {-m_R, m_B + m_R});
        ys.insert(ys.end(), {-m_R, m_Hr + m_R});
        checkAxis(xs, "X positions");
        checkAxis(ys, "Y positions");
        // Heights meet only at the walls, where a border point stands above or below the same
        // point at the rim level (or the floor): those must not print alike.
        const std::string rimText = text(m_Zr), floorText = text(m_Zb);
        if (rimText == floorText)
            checkAxis({m_Zr, m_Zb}, "heights");
        std::vector<bool> used(m_t.Z.size(), false);
        for (int y = 0; y < m_H; ++y)
            for (int x = 0; x < m_W; x += (y == 0 || y == m_H - 1) ? 1 : std::max(m_W - 1, 1))
                used[std::size_t(level(x, y))] = true;
        for (std::size_t g = 0; g < used.size(); ++g)
            if (used[g] && m_t.Z[g] != m_Zr && text(m_t.Z[g]) == rimText)
                checkAxis({m_t.Z[g], m_Zr}, "heights");
    }

    // The level of a pixel as the solid sees it.
    int level(int x, int y) const
    {
        const auto c = m_image.row(y)[x];
        return (m_o.ignoreWhite && c == Traits::white) ? m_whiteLevel : pixelLevel(c);
    }
    P3 point(int x, int y) const
    {
        return {m_t.X[std::size_t(x)], m_t.Y[std::size_t(y)], m_t.Z[std::size_t(level(x, y))]};
    }

    // boundary[x]: a face of band y begins or ends at column x. Without merging every column is
    // such a boundary; with it, columns inside a run of level quads are not.
    void boundaries(int y, std::vector<unsigned char> &boundary) const
    {
        boundary.assign(std::size_t(m_W), 1);
        if (!m_o.optimise)
            return;
        auto flat = [&](int x) {
            const int s = level(x, y);
            return level(x + 1, y) == s && level(x, y + 1) == s && level(x + 1, y + 1) == s;
        };
        bool previousFlat = flat(0);
        for (int x = 1; x < m_W - 1; ++x) {
            const bool e = flat(x);
            if (previousFlat && e)
                boundary[std::size_t(x)] = 0;
            previousFlat = e;
        }
    }

    template <class Emit> ReliefResult generate(Emit &emit, const RowProgress *progress)
    {
        check();
        ReliefResult result;
        const std::size_t W = std::size_t(m_W);
        // Boundaries of the band above, this band and the band below; the needed corner points
        // of a row line are the boundaries of both bands that share it.
        std::vector<unsigned char> above(W, 0), current, below;
        boundaries(0, current);
        m_firstBand = current;
        std::vector<int> columns0, columns1;
        std::vector<P3> chain0, chain1;
        for (int y = 0; y < m_H - 1; ++y) {
            if (y + 1 < m_H - 1)
                boundaries(y + 1, below);
            else
                below.assign(W, 0);
            int a = 0;
            for (int b = 1; b < m_W; ++b) {
                if (!current[std::size_t(b)])
                    continue;
                // the block of band y from column a to b, and the columns of the corner points
                // its two row lines need
                columns0.clear();
                columns1.clear();
                for (int x = a; x <= b; ++x) {
                    if (x == a || x == b || above[std::size_t(x)])
                        columns0.push_back(x);
                    if (x == a || x == b || below[std::size_t(x)])
                        columns1.push_back(x);
                }
                if (columns0.size() == 2 && columns1.size() == 2) {
                    const P3 c0 = point(a, y), c1 = point(b, y), c2 = point(a, y + 1), c3 = point(b, y + 1);
                    emit.face({c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, c3.x, c3.y, c3.z});
                    ++result.faces;
                } else {
                    // A flat run whose neighbours need corners inside it: triangles between the
                    // two rows of corner points, counter-clockwise seen from above as they come
                    // (the upper row has the larger Y).
                    chain0.clear();
                    chain1.clear();
                    for (int x : columns0)
                        chain0.push_back(point(x, y));
                    for (int x : columns1)
                        chain1.push_back(point(x, y + 1));
                    result.faces += stitch(chain0, chain1, 0, [&](const P3 &p, const P3 &q, const P3 &r) {
                        triangle(emit, p, q, r);
                    });
                }
                a = b;
            }
            if (y == m_H - 2)
                m_lastBand = current;
            above.swap(current);
            current.swap(below);
            if (progress && *progress && !(*progress)(y + 1, m_H - 1)) {
                result.cancelled = true;
                return result;
            }
        }
        result.faces += walls(emit);
        return result;
    }

    // The solid around an adaptive relief mesh: its triangles, then walls and base that meet
    // exactly the mesh's vertices on the image's border, so every border edge of the mesh is the
    // top edge of one wall triangle (no T-junction) and the walls are as coarse as the border.
    template <class Emit>
    ReliefResult generateAdaptive(Emit &emit, const AdaptiveMesh &m, const RowProgress &progress)
    {
        check();
        ReliefResult result;
        m_firstBand.assign(std::size_t(m_W), 0);
        m_lastBand.assign(std::size_t(m_W), 0);
        m_leftRows.assign(std::size_t(m_H), 0);
        m_rightRows.assign(std::size_t(m_H), 0);
        // The triangles ask the progress as the adaptive surface's do; the walls and the base
        // that follow are a few per border vertex, marked as the triangles go by (every vertex
        // belongs to a triangle).
        const bool finished = walkTriangles(m, progress, m_H - 1, [&](const MeshCorner(&c)[3]) {
            for (const MeshCorner &p : c) {
                if (p.y == 0)
                    m_firstBand[std::size_t(p.x)] = 1;
                if (p.y == m_H - 1)
                    m_lastBand[std::size_t(p.x)] = 1;
                if (p.x == 0)
                    m_leftRows[std::size_t(p.y)] = 1;
                if (p.x == m_W - 1)
                    m_rightRows[std::size_t(p.y)] = 1;
            }
            triangle(emit, point(c[0].x, c[0].y), point(c[1].x, c[1].y), point(c[2].x, c[2].y));
            ++result.faces;
        });
        if (!finished) {
            result.cancelled = true;
            return result;
        }
        result.faces += walls(emit);
        return result;
    }

    template <class Emit> int walls(Emit &emit)
    {
        int n = 0;
        // Border points of the relief along each side, in increasing X or Y.
        std::vector<P3> bottomEdge, topEdge, left, right;
        for (int x = 0; x < m_W; ++x) {
            if (m_lastBand[std::size_t(x)] || x == 0 || x == m_W - 1)
                bottomEdge.push_back(point(x, m_H - 1));
            if (m_firstBand[std::size_t(x)] || x == 0 || x == m_W - 1)
                topEdge.push_back(point(x, 0));
        }
        for (int y = m_H - 1; y >= 0; --y) {
            if (m_leftRows.empty() || m_leftRows[std::size_t(y)])
                left.push_back(point(0, y));
            if (m_rightRows.empty() || m_rightRows[std::size_t(y)])
                right.push_back(point(m_W - 1, y));
        }
        // Walls between the border and the rim level, facing away from the solid's material:
        // outwards where the relief stands above the rim, inwards where it lies below.
        n += innerWall(emit, bottomEdge, {0, -1, 0});
        n += innerWall(emit, topEdge, {0, 1, 0});
        n += innerWall(emit, left, {-1, 0, 0});
        n += innerWall(emit, right, {1, 0, 0});

        auto atRim = [&](std::vector<P3> v) {
            for (P3 &p : v) {
                p.z = m_Zr;
            }
            return v;
        };
        // The outer edges at -R: written as 0 - R, which is +0.0 without a rim (where -R would be
        // -0.0, a different number to a file reader comparing bytes, and the floor's corners
        // would not meet the walls').
        const double R = m_R, XMin = 0.0 - R, YMin = 0.0 - R, XMax = m_B + R, YMax = m_Hr + R, Zr = m_Zr,
                     Zb = m_Zb;
        const P3 up{0, 0, 1}, down{0, 0, -1};
        if (R > 0) {
            // The rim: four flat strips between the outer edges and the relief's outline.
            std::vector<P3> k = atRim(bottomEdge);
            k.insert(k.begin(), P3{XMin, 0, Zr});
            k.push_back({XMax, 0, Zr});
            n += zigzag(emit, k, {{XMin, YMin, Zr}, {XMax, YMin, Zr}}, 0, up);
            k = atRim(topEdge);
            k.insert(k.begin(), P3{XMin, m_Hr, Zr});
            k.push_back({XMax, m_Hr, Zr});
            n += zigzag(emit, k, {{XMin, YMax, Zr}, {XMax, YMax, Zr}}, 0, up);
            n += zigzag(emit, atRim(left), {{XMin, 0, Zr}, {XMin, m_Hr, Zr}}, 1, up);
            n += zigzag(emit, atRim(right), {{XMax, 0, Zr}, {XMax, m_Hr, Zr}}, 1, up);
            // Outer walls: their upper edges meet the strips' corners.
            const std::vector<P3> sideLeft{
                {XMin, YMin, Zr}, {XMin, 0, Zr}, {XMin, m_Hr, Zr}, {XMin, YMax, Zr}};
            const std::vector<P3> sideRight{
                {XMax, YMin, Zr}, {XMax, 0, Zr}, {XMax, m_Hr, Zr}, {XMax, YMax, Zr}};
            n += zigzag(emit, sideLeft, {{XMin, YMin, Zb}, {XMin, YMax, Zb}}, 1, {-1, 0, 0});
            n += zigzag(emit, sideRight, {{XMax, YMin, Zb}, {XMax, YMax, Zb}}, 1, {1, 0, 0});
            n += zigzag(emit, {{XMin, YMin, Zr}, {XMax, YMin, Zr}}, {{XMin, YMin, Zb}, {XMax, YMin, Zb}}, 0,
                        {0, -1, 0});
            n += zigzag(emit, {{XMin, YMax, Zr}, {XMax, YMax, Zr}}, {{XMin, YMax, Zb}, {XMax, YMax, Zb}}, 0,
                        {0, 1, 0});
        } else {
            // No rim: the outer walls rise straight to the rim level at the relief's outline.
            n += zigzag(emit, atRim(bottomEdge), line(0, m_B, 0, Zb), 0, {0, -1, 0});
            n += zigzag(emit, atRim(topEdge), line(0, m_B, m_Hr, Zb), 0, {0, 1, 0});
            n += zigzag(emit, atRim(left), {{0, 0, Zb}, {0, m_Hr, Zb}}, 1, {-1, 0, 0});
            n += zigzag(emit, atRim(right), {{m_B, 0, Zb}, {m_B, m_Hr, Zb}}, 1, {1, 0, 0});
        }
        // the floor
        n += zigzag(emit, line(XMin, XMax, YMin, Zb), line(XMin, XMax, YMax, Zb), 0, down);
        return n;
    }

private:
    // A line of the floor (or a wall's foot) along X at y, z: its two ends, and for a bent
    // solid every slice line between, so that floor and walls come in strips the bend does not
    // cut across (a fan of long triangles would be cut into many pieces each).
    std::vector<P3> line(double x0, double x1, double y, double z) const
    {
        std::vector<P3> v{{x0, y, z}};
        for (const double c : m_cuts)
            if (c > x0 && c < x1)
                v.push_back({c, y, z});
        v.push_back({x1, y, z});
        return v;
    }

    template <class Emit> void triangle(Emit &emit, const P3 &a, const P3 &b, const P3 &c)
    {
        emit.triangle({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    }

    // Emits the triangle turned so that its normal points along `direction`.
    template <class Emit>
    void oriented(Emit &emit, const P3 &a, const P3 &b, const P3 &c, const P3 &direction)
    {
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        if (nx * direction.x + ny * direction.y + nz * direction.z >= 0)
            triangle(emit, a, b, c);
        else
            triangle(emit, a, c, b);
    }

    // The one triangulation between two rows of points on parallel lines, both sorted along
    // the lines (axis 0: X, 1: Y): every triangle has two points on one row and one on the
    // other, (k0[i], k1[j], the nearer of k0[i + 1] and k1[j + 1]; k0's on a tie). Returns the
    // number of triangles.
    template <class Tri>
    static int stitch(const std::vector<P3> &k0, const std::vector<P3> &k1, int axis, Tri tri)
    {
        auto t = [&](const P3 &p) { return axis == 0 ? p.x : p.y; };
        int n = 0;
        std::size_t i = 0, j = 0;
        while (i + 1 < k0.size() || j + 1 < k1.size()) {
            if (i + 1 < k0.size() && (j + 1 == k1.size() || t(k0[i + 1]) <= t(k1[j + 1]))) {
                tri(k0[i], k1[j], k0[i + 1]);
                ++i;
            } else {
                tri(k0[i], k1[j], k1[j + 1]);
                ++j;
            }
            ++n;
        }
        return n;
    }

    // The rows' triangles turned so that their normals point along `direction`.
    template <class Emit>
    int zigzag(Emit &emit, const std::vector<P3> &k0, const std::vector<P3> &k1, int axis,
               const P3 &direction)
    {
        return stitch(k0, k1, axis,
                      [&](const P3 &a, const P3 &b, const P3 &c) { oriented(emit, a, b, c, direction); });
    }

    // The wall between the relief's border points and the same points at the rim level.
    template <class Emit> int innerWall(Emit &emit, const std::vector<P3> &border, P3 outward)
    {
        int n = 0;
        for (std::size_t i = 0; i + 1 < border.size(); ++i) {
            const P3 &p = border[i], &q = border[i + 1];
            const P3 pr{p.x, p.y, m_Zr}, qr{q.x, q.y, m_Zr}; // off the grid: at the rim level
            const bool pAtRim = p.z == m_Zr, qAtRim = q.z == m_Zr;
            if (pAtRim && qAtRim)
                continue; // the relief meets the rim here
            const double z = pAtRim ? q.z : p.z;
            const P3 direction = z > m_Zr ? outward : P3{-outward.x, -outward.y, 0};
            if (pAtRim) {
                oriented(emit, pr, qr, q, direction);
                ++n;
            } else if (qAtRim) {
                oriented(emit, pr, qr, p, direction);
                ++n;
            } else {
                oriented(emit, pr, qr, q, direction);
                oriented(emit, pr, q, p, direction);
                n += 2;
            }
        }
        return n;
    }

    const ReliefOptions &m_o;
    const typename RunRaster<Pixel>::Image &m_image;
    CoordinateTables m_t;
    int m_W = 0, m_H = 0;
    int m_whiteLevel = 0;
    double m_B = 0, m_Hr = 0, m_R = 0, m_Zr = 0, m_Zb = 0;
    std::vector<double> m_cuts; // slice lines of a bent solid (bend.h), none when flat
    std::vector<unsigned char> m_firstBand, m_lastBand;
    std::vector<unsigned char> m_leftRows, m_rightRows; ///< border rows with a vertex; empty: all
};

struct SinkEmitter
{
    FaceSink &sink;
    void face(const TReal3DFace &f) { sink.add(f); }
    void triangle(const Triangle &t) { sink.addTriangle(t); }
};

} // namespace

SolidFrame solidFrame(const ReliefOptions &o, double aspectRatio)
{
    const TWerte &w = o.values;
    SolidFrame f;
    f.B = w.Breite3D;
    f.Hr = w.Breite3D / aspectRatio;
    if (o.cube) {
        f.R = w.RandBreite3D;
        f.Zr = o.embossed ? 0.0 : w.Tiefe3D;
        f.Zb = o.embossed ? -w.GesamtTiefe3D : -w.GesamtTiefe3D + w.Tiefe3D;
    } else {
        f.R = 0;
        f.Zr = 0;
        f.Zb = -w.GesamtTiefe3D;
    }
    // Without a rim there is nothing at the rim level for the walls to meet: the walls go
    // from the relief's border down to its floor level 0 and on to the block's floor, all
    // facing outwards (a wall up to a rim level above the border and down again would fold
    // back on itself).
    if (f.R == 0)
        f.Zr = 0;
    // A block whose total depth does not reach below the relief (the total depth follows
    // the depth up to equal) gets its floor the total depth below the relief's floor
    // instead, as the base plate without a cube has it.
    if (!(f.Zb < 0))
        f.Zb = -w.GesamtTiefe3D;
    return f;
}

template <class P>
ReliefResult generateSolid(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                           const RowProgress &progress)
{
    SinkEmitter emit{sink};
    return Solid<P>(input, options).generate(emit, &progress);
}

template <class P> void checkSolid(const RunInput<P> &input, const ReliefOptions &options)
{
    Solid<P>(input, options).check();
}

template <class P>
void checkSolidText(const RunInput<P> &input, const ReliefOptions &options, const NumberText &text,
                    const TextClash &refuse)
{
    Solid<P>(input, options).checkText(text, refuse);
}

template <class P>
ReliefResult adaptiveSolid(const RunInput<P> &input, const ReliefOptions &options, const AdaptiveMesh &mesh,
                           FaceSink &sink, const RowProgress &progress)
{
    SinkEmitter emit{sink};
    return Solid<P>(input, options).generateAdaptive(emit, mesh, progress);
}

template ReliefResult generateSolid(const ReliefInput &, const ReliefOptions &, FaceSink &,
                                    const RowProgress &);
template ReliefResult generateSolid(const ReliefInput16 &, const ReliefOptions &, FaceSink &,
                                    const RowProgress &);
template void checkSolid(const ReliefInput &, const ReliefOptions &);
template void checkSolid(const ReliefInput16 &, const ReliefOptions &);
template void checkSolidText(const ReliefInput &, const ReliefOptions &, const NumberText &,
                             const TextClash &);
template void checkSolidText(const ReliefInput16 &, const ReliefOptions &, const NumberText &,
                             const TextClash &);
template ReliefResult adaptiveSolid(const ReliefInput &, const ReliefOptions &, const AdaptiveMesh &,
                                    FaceSink &, const RowProgress &);
template ReliefResult adaptiveSolid(const ReliefInput16 &, const ReliefOptions &, const AdaptiveMesh &,
                                    FaceSink &, const RowProgress &);

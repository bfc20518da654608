// SPDX-License-Identifier: GPL-3.0-or-later
#include "solid.h"

#include "talvorinerror.h"
#include "numberformat.h"
#include "rastertraits.h"

#include <algorithm>
#include <vector>

namespace {

struct P3
{
    double x, y, z;
};

template <class In>
class Solid
{
    using Art = RasterTraits<In>;

public:
    Solid(const In &in, const ReliefOptions &o)
        : m_o(o), m_bild(in.image), m_t(coordinatesOf(in, o), Art::stufen)
    {
        m_W = m_bild.width();
        m_H = m_bild.height();
        // White pixels that would be left out lie on the floor of the depth range instead:
        // the level whose Z is 0.
        m_weissStufe = o.darkHigh ? in.maxGray : in.minGray;

        const SolidFrame f = solidFrame(o, in.aspectRatio);
        m_B = f.B;
        m_Hr = f.Hr;
        m_R = f.R;
        m_Zr = f.Zr;
        m_Zb = f.Zb;
    }

    void pruefen() const
    {
        if (m_W < 2 || m_H < 2)
            throw TalvorinError("A watertight solid needs an image at least 2 pixels wide and high.");
    }

    // The ASCII file rounds every number to `digits` significant digits. Corners that differ as
    // doubles but print alike would pinch the written mesh (degenerate triangles, edges shared
    // by more than two), so such settings are refused with advice instead of written.
    void pruefeText(int digits) const
    {
        auto pruefeAchse = [&](std::vector<double> values, const char *was) {
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            std::string vorher;
            for (double v : values) {
                char buf[NumberFormat::kMaxLaenge];
                std::string text(buf, NumberFormat::exponent(buf, v, digits));
                if (text == vorher)
                    throw TalvorinError("At " + std::to_string(std::max(digits, 2)) +
                                        " significant digits two different " + was + " of the solid are written as " +
                                        text + ", so the written mesh would not stay closed. Use more decimals "
                                        "(up to 9) or binary STL.");
                vorher = std::move(text);
            }
        };
        std::vector<double> xs = m_t.X, ys = m_t.Y;
        xs.insert(xs.end(), {-m_R, m_B + m_R});
        ys.insert(ys.end(), {-m_R, m_Hr + m_R});
        pruefeAchse(xs, "X positions");
        pruefeAchse(ys, "Y positions");
        // Heights meet only at the walls, where a border point stands above or below the same
        // point at the rim level (or the floor): those must not print alike.
        auto text = [&](double v) {
            char buf[NumberFormat::kMaxLaenge];
            return std::string(buf, NumberFormat::exponent(buf, v, digits));
        };
        const std::string rand = text(m_Zr), boden = text(m_Zb);
        if (rand == boden)
            pruefeAchse({m_Zr, m_Zb}, "heights");
        std::vector<bool> benutzt(m_t.Z.size(), false);
        for (int y = 0; y < m_H; ++y)
            for (int x = 0; x < m_W; x += (y == 0 || y == m_H - 1) ? 1 : std::max(m_W - 1, 1))
                benutzt[std::size_t(stufe(x, y))] = true;
        for (std::size_t g = 0; g < benutzt.size(); ++g)
            if (benutzt[g] && m_t.Z[g] != m_Zr && text(m_t.Z[g]) == rand)
                pruefeAchse({m_t.Z[g], m_Zr}, "heights");
    }

    // The level of a pixel as the solid sees it.
    int stufe(int x, int y) const
    {
        const auto c = m_bild.row(y)[x];
        return (m_o.ignoreWhite && c == Art::weiss) ? m_weissStufe : Art::stufe(c);
    }
    P3 punkt(int x, int y) const
    {
        return {m_t.X[std::size_t(x)], m_t.Y[std::size_t(y)], m_t.Z[std::size_t(stufe(x, y))]};
    }

    // grenze[x]: a face of band y begins or ends at column x. Without merging every column is
    // such a boundary; with it, columns inside a run of level quads are not.
    void grenzen(int y, std::vector<unsigned char> &grenze) const
    {
        grenze.assign(std::size_t(m_W), 1);
        if (!m_o.optimise)
            return;
        auto eben = [&](int x) {
            const int s = stufe(x, y);
            return stufe(x + 1, y) == s && stufe(x, y + 1) == s && stufe(x + 1, y + 1) == s;
        };
        bool vorigEben = eben(0);
        for (int x = 1; x < m_W - 1; ++x) {
            const bool e = eben(x);
            if (vorigEben && e)
                grenze[std::size_t(x)] = 0;
            vorigEben = e;
        }
    }

    template <class Emit>
    ReliefResult erzeugen(Emit &emit, const RowProgress *progress)
    {
        pruefen();
        ReliefResult result;
        const std::size_t W = std::size_t(m_W);
        // Boundaries of the band above, this band and the band below; the needed corner points
        // of a row line are the boundaries of both bands that share it.
        std::vector<unsigned char> oben(W, 0), jetzt, unten;
        grenzen(0, jetzt);
        m_ersteBand = jetzt;
        std::vector<int> kette0, kette1;
        for (int y = 0; y < m_H - 1; ++y) {
            if (y + 1 < m_H - 1)
                grenzen(y + 1, unten);
            else
                unten.assign(W, 0);
            int a = 0;
            for (int b = 1; b < m_W; ++b) {
                if (!jetzt[std::size_t(b)])
                    continue;
                // the block of band y from column a to b
                kette0.clear();
                kette1.clear();
                for (int x = a; x <= b; ++x) {
                    if (x == a || x == b || oben[std::size_t(x)])
                        kette0.push_back(x);
                    if (x == a || x == b || unten[std::size_t(x)])
                        kette1.push_back(x);
                }
                if (kette0.size() == 2 && kette1.size() == 2) {
                    const P3 c0 = punkt(a, y), c1 = punkt(b, y), c2 = punkt(a, y + 1), c3 = punkt(b, y + 1);
                    emit.face({c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, c3.x, c3.y, c3.z});
                    ++result.faces;
                } else {
                    // A flat run whose neighbours need corners inside it: triangles between the
                    // two rows of corner points, each with two points on one row and one on the
                    // other, counter-clockwise seen from above (the upper row has the larger Y).
                    std::size_t i = 0, j = 0;
                    while (i + 1 < kette0.size() || j + 1 < kette1.size()) {
                        if (i + 1 < kette0.size() && (j + 1 == kette1.size() || kette0[i + 1] <= kette1[j + 1])) {
                            dreieck(emit, punkt(kette0[i], y), punkt(kette1[j], y + 1), punkt(kette0[i + 1], y));
                            ++i;
                        } else {
                            dreieck(emit, punkt(kette0[i], y), punkt(kette1[j], y + 1), punkt(kette1[j + 1], y + 1));
                            ++j;
                        }
                        ++result.faces;
                    }
                }
                a = b;
            }
            if (y == m_H - 2)
                m_letzteBand = jetzt;
            oben.swap(jetzt);
            jetzt.swap(unten);
            if (progress && *progress && !(*progress)(y + 1, m_H - 1)) {
                result.cancelled = true;
                return result;
            }
        }
        result.faces += waende(emit);
        return result;
    }

    template <class Emit>
    int waende(Emit &emit)
    {
        int n = 0;
        // Border points of the relief along each side, in increasing X or Y.
        std::vector<P3> unterkante, oberkante, links, rechts;
        for (int x = 0; x < m_W; ++x) {
            if (m_letzteBand[std::size_t(x)] || x == 0 || x == m_W - 1)
                unterkante.push_back(punkt(x, m_H - 1));
            if (m_ersteBand[std::size_t(x)] || x == 0 || x == m_W - 1)
                oberkante.push_back(punkt(x, 0));
        }
        for (int y = m_H - 1; y >= 0; --y) {
            links.push_back(punkt(0, y));
            rechts.push_back(punkt(m_W - 1, y));
        }
        // Walls between the border and the rim level, facing away from the solid's material:
        // outwards where the relief stands above the rim, inwards where it lies below.
        n += innenwand(emit, unterkante, {0, -1, 0});
        n += innenwand(emit, oberkante, {0, 1, 0});
        n += innenwand(emit, links, {-1, 0, 0});
        n += innenwand(emit, rechts, {1, 0, 0});

        auto aufRand = [&](std::vector<P3> v) {
            for (P3 &p : v)
                p.z = m_Zr;
            return v;
        };
        const double R = m_R, XMax = m_B + R, YMax = m_Hr + R, Zr = m_Zr, Zb = m_Zb;
        const P3 oben{0, 0, 1}, untenN{0, 0, -1};
        if (R > 0) {
            // The rim: four flat strips between the outer edges and the relief's outline.
            std::vector<P3> k = aufRand(unterkante);
            k.insert(k.begin(), P3{-R, 0, Zr});
            k.push_back({XMax, 0, Zr});
            n += zigzag(emit, k, {{-R, -R, Zr}, {XMax, -R, Zr}}, 0, oben);
            k = aufRand(oberkante);
            k.insert(k.begin(), P3{-R, m_Hr, Zr});
            k.push_back({XMax, m_Hr, Zr});
            n += zigzag(emit, k, {{-R, YMax, Zr}, {XMax, YMax, Zr}}, 0, oben);
            n += zigzag(emit, aufRand(links), {{-R, 0, Zr}, {-R, m_Hr, Zr}}, 1, oben);
            n += zigzag(emit, aufRand(rechts), {{XMax, 0, Zr}, {XMax, m_Hr, Zr}}, 1, oben);
            // Outer walls: their upper edges meet the strips' corners.
            const std::vector<P3> seiteL{{-R, -R, Zr}, {-R, 0, Zr}, {-R, m_Hr, Zr}, {-R, YMax, Zr}};
            const std::vector<P3> seiteR{{XMax, -R, Zr}, {XMax, 0, Zr}, {XMax, m_Hr, Zr}, {XMax, YMax, Zr}};
            n += zigzag(emit, seiteL, {{-R, -R, Zb}, {-R, YMax, Zb}}, 1, {-1, 0, 0});
            n += zigzag(emit, seiteR, {{XMax, -R, Zb}, {XMax, YMax, Zb}}, 1, {1, 0, 0});
            n += zigzag(emit, {{-R, -R, Zr}, {XMax, -R, Zr}}, {{-R, -R, Zb}, {XMax, -R, Zb}}, 0, {0, -1, 0});
            n += zigzag(emit, {{-R, YMax, Zr}, {XMax, YMax, Zr}}, {{-R, YMax, Zb}, {XMax, YMax, Zb}}, 0, {0, 1, 0});
        } else {
            // No rim: the outer walls rise straight to the rim level at the relief's outline.
            n += zigzag(emit, aufRand(unterkante), {{0, 0, Zb}, {m_B, 0, Zb}}, 0, {0, -1, 0});
            n += zigzag(emit, aufRand(oberkante), {{0, m_Hr, Zb}, {m_B, m_Hr, Zb}}, 0, {0, 1, 0});
            n += zigzag(emit, aufRand(links), {{0, 0, Zb}, {0, m_Hr, Zb}}, 1, {-1, 0, 0});
            n += zigzag(emit, aufRand(rechts), {{m_B, 0, Zb}, {m_B, m_Hr, Zb}}, 1, {1, 0, 0});
        }
        // the floor
        n += zigzag(emit, {{-R, -R, Zb}, {XMax, -R, Zb}}, {{-R, YMax, Zb}, {XMax, YMax, Zb}}, 0, untenN);
        return n;
    }

private:
    template <class Emit>
    void dreieck(Emit &emit, const P3 &a, const P3 &b, const P3 &c)
    {
        emit.dreieck({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    }

    // Emits the triangle turned so that its normal points along `richtung`.
    template <class Emit>
    void gerichtet(Emit &emit, const P3 &a, const P3 &b, const P3 &c, const P3 &richtung)
    {
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        if (nx * richtung.x + ny * richtung.y + nz * richtung.z >= 0)
            dreieck(emit, a, b, c);
        else
            dreieck(emit, a, c, b);
    }

    // Triangles between two rows of points on parallel lines, both sorted along axis
    // (0: X, 1: Y); every triangle has two points on one row and one on the other.
    template <class Emit>
    int zigzag(Emit &emit, const std::vector<P3> &k0, const std::vector<P3> &k1, int achse, const P3 &richtung)
    {
        auto t = [&](const P3 &p) { return achse == 0 ? p.x : p.y; };
        int n = 0;
        std::size_t i = 0, j = 0;
        while (i + 1 < k0.size() || j + 1 < k1.size()) {
            if (i + 1 < k0.size() && (j + 1 == k1.size() || t(k0[i + 1]) <= t(k1[j + 1]))) {
                gerichtet(emit, k0[i], k1[j], k0[i + 1], richtung);
                ++i;
            } else {
                gerichtet(emit, k0[i], k1[j], k1[j + 1], richtung);
                ++j;
            }
            ++n;
        }
        return n;
    }

    // The wall between the relief's border points and the same points at the rim level.
    template <class Emit>
    int innenwand(Emit &emit, const std::vector<P3> &rand, P3 aussen)
    {
        int n = 0;
        for (std::size_t i = 0; i + 1 < rand.size(); ++i) {
            const P3 &p = rand[i], &q = rand[i + 1];
            const P3 pr{p.x, p.y, m_Zr}, qr{q.x, q.y, m_Zr};
            const bool pAuf = p.z == m_Zr, qAuf = q.z == m_Zr;
            if (pAuf && qAuf)
                continue; // the relief meets the rim here
            const double z = pAuf ? q.z : p.z;
            const P3 richtung = z > m_Zr ? aussen : P3{-aussen.x, -aussen.y, 0};
            if (pAuf) {
                gerichtet(emit, pr, qr, q, richtung);
                ++n;
            } else if (qAuf) {
                gerichtet(emit, pr, qr, p, richtung);
                ++n;
            } else {
                gerichtet(emit, pr, qr, q, richtung);
                gerichtet(emit, pr, q, p, richtung);
                n += 2;
            }
        }
        return n;
    }

    const ReliefOptions &m_o;
    const decltype(In::image) &m_bild;
    CoordinateTables m_t;
    int m_W = 0, m_H = 0;
    int m_weissStufe = 0;
    double m_B = 0, m_Hr = 0, m_R = 0, m_Zr = 0, m_Zb = 0;
    std::vector<unsigned char> m_ersteBand, m_letzteBand;
};

struct SinkEmitter
{
    FaceSink &sink;
    void face(const TReal3DFace &f) { sink.add(f); }
    void dreieck(const std::array<double, 9> &t) { sink.addTriangle(t); }
};

struct CountEmitter
{
    void face(const TReal3DFace &) {}
    void dreieck(const std::array<double, 9> &) {}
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

ReliefResult generateSolid(const ReliefInput &input, const ReliefOptions &options, FaceSink &sink,
                             const RowProgress &progress)
{
    SinkEmitter emit{sink};
    return Solid(input, options).erzeugen(emit, &progress);
}

ReliefResult generateSolid(const ReliefInput16 &input, const ReliefOptions &options, FaceSink &sink,
                             const RowProgress &progress)
{
    SinkEmitter emit{sink};
    return Solid(input, options).erzeugen(emit, &progress);
}

long long countSolid(const ReliefInput &input, const ReliefOptions &options)
{
    CountEmitter emit;
    return Solid(input, options).erzeugen(emit, nullptr).faces;
}

long long countSolid(const ReliefInput16 &input, const ReliefOptions &options)
{
    CountEmitter emit;
    return Solid(input, options).erzeugen(emit, nullptr).faces;
}

void checkSolid(const ReliefInput &input, const ReliefOptions &options) { Solid(input, options).pruefen(); }

void checkSolid(const ReliefInput16 &input, const ReliefOptions &options) { Solid(input, options).pruefen(); }

void checkSolidText(const ReliefInput &input, const ReliefOptions &options)
{
    Solid(input, options).pruefeText(options.values.Nachkommastellen);
}

void checkSolidText(const ReliefInput16 &input, const ReliefOptions &options)
{
    Solid(input, options).pruefeText(options.values.Nachkommastellen);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "STL.h"

#include <cmath>
#include <cstring>

// Turns four-corner faces into ASCII STL text, two triangles per face, written through a buffered
// stream. STLAnfang comes first, then STLAdd3dFace for each face, then STLEnde, which flushes the
// stream. Each normal is the normalised cross product (v2 - v1) x (v3 - v1), so swapping two
// corners flips it.
void STLNormale(const double *v1, const double *v2, const double *v3, double n[3])
{
    const double ax = v2[0] - v1[0], ay = v2[1] - v1[1], az = v2[2] - v1[2];
    const double bx = v3[0] - v1[0], by = v3[1] - v1[1], bz = v3[2] - v1[2];
    const double nx = ay * bz - az * by;
    const double ny = az * bx - ax * bz;
    const double nz = ax * by - ay * bx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Dividing by a zero length would put NaN into the text.
    if (len == 0) {
        // A degenerate facet (the rim strips of a zero-width border) has no direction.
        n[0] = n[1] = n[2] = 0.0;
        return;
    }
    n[0] = nx / len;
    n[1] = ny / len;
    n[2] = nz / len;
}

StlWriter::StlWriter(Ausgabe &ausgabe) : m_strom(ausgabe, 0) {}

void StlWriter::STLAnfang() { m_strom.write("solid TALVORIN\r\n"); }

void StlWriter::STLEnde()
{
    m_strom.write("endsolid Marwen\r\n");
    m_strom.flush();
}

char *StlWriter::punkt(char *out, double x, double y, double z, int digits)
{
    out = m_zahlen.put(out, x, digits);
    *out++ = ' ';
    out = m_zahlen.put(out, y, digits);
    *out++ = ' ';
    return m_zahlen.put(out, z, digits);
}

namespace {

// N counts the terminating zero of the literal, so N - 1 bytes are copied and none ends up in the
// output.
template <std::size_t N>
char *text(char *out, const char (&s)[N])
{
    std::memcpy(out, s, N - 1);
    return out + N - 1;
}

} // namespace

char *StlWriter::facette(char *out, const double *v1, const double *v2, const double *v3, int digits)
{
    double n[3];
    STLNormale(v1, v2, v3, n);
    out = text(out, "facet normal ");
    out = punkt(out, n[0], n[1], n[2], digits);
    out = text(out, "\r\nouter loop \r\nvertex ");
    out = punkt(out, v1[0], v1[1], v1[2], digits);
    out = text(out, "\r\nvertex ");
    out = punkt(out, v2[0], v2[1], v2[2], digits);
    out = text(out, "\r\nvertex ");
    out = punkt(out, v3[0], v3[1], v3[2], digits);
    return text(out, "\r\nendloop\r\nendfacet\r\n");
}

void StlWriter::STLAdd3dFace(const TReal3DFace &f, int digits)
{
    // 18 numbers (each up to the cache's fixed copy size) plus the fixed words.
    char *out = m_strom.reserve(18 * (ZahlCache<Zahlformat::exponent>::kPlatz + 1) + 200);
    // The 12 values are four corners of x, y, z.
    const double *c0 = &f[0], *c1 = &f[3], *c2 = &f[6], *c3 = &f[9];
    // Split along the diagonal 0-3; both facets run 0, 2, 3, 1 around the outline.
    out = facette(out, c0, c2, c3, digits);
    // Corners 0 to 3 at (0,0), (1,0), (0,1), (1,1) with z = 0 give both facets the normal (0, 0,
    // -1).
    out = facette(out, c0, c3, c1, digits);
    m_strom.commit(out);
}

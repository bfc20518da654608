// SPDX-License-Identifier: GPL-3.0-or-later
#include "stl.h"

#include "numberformat.h"
#include "solid.h"
#include "talvorinerror.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

// Turns relief faces and triangles into STL, either as text or as 50-byte binary records. Both
// writers need begin first, then faces or triangles, then finish; each facet gets its normal from
// stlNormal and goes straight into room reserved in the stream, so no mesh is held. The binary
// writer also counts its facets, because the header is written before the total is known. The text
// check passes on the same formatter that the text writer's number cache uses, so it compares
// coordinates as the file would spell them.
template <class P> void checkSolidStlText(const RunInput<P> &input, const ReliefOptions &options)
{
    const int digits = options.values.Nachkommastellen;
    checkSolidText(
        input, options,
        [digits](double v) {
            char buf[NumberFormat::kMaxLength];
            return std::string(buf, NumberFormat::exponent(buf, v, digits));
        },
        [digits](const std::string &text, const char *what) {
            throw TalvorinError(
                "At " + std::to_string(std::max(digits, 2)) + " significant digits two different " + what +
                " of the solid are written as " + text +
                ", so the written mesh would not stay closed. Use more decimals (up to 9) or binary STL.");
        });
}

// The template's body lives in this source file, so other files can link only against the types
// instantiated here.
template void checkSolidStlText(const ReliefInput &, const ReliefOptions &);
template void checkSolidStlText(const ReliefInput16 &, const ReliefOptions &);

void stlNormal(const double *v1, const double *v2, const double *v3, double n[3])
{
    const double ax = v2[0] - v1[0], ay = v2[1] - v1[1], az = v2[2] - v1[2];
    const double bx = v3[0] - v1[0], by = v3[1] - v1[1], bz = v3[2] - v1[2];
    const double nx = ay * bz - az * by;
    const double ny = az * bx - ax * bz;
    const double nz = ax * by - ay * bx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Dividing by a zero length would put NaN into the file. For (0,0,0), (2,0,0), (0,3,0) the
    // cross product is (0,0,6), the length 6 and the normal (0,0,1).
    if (len == 0) {
        // A degenerate facet (the rim strips of a zero-width border) has no direction.
        n[0] = n[1] = n[2] = 0.0;
        return;
    }
    n[0] = nx / len;
    n[1] = ny / len;
    n[2] = nz / len;
}

StlWriter::StlWriter(Output &out, int digits) : m_stream(out, 0), m_digits(digits) {}

void StlWriter::STLAnfang()
{
    m_stream.write("solid TALVORIN\r\n");
}

void StlWriter::STLEnde()
{
    m_stream.write("endsolid Marwen\r\n");
    m_stream.flush();
}

char *StlWriter::point(char *out, double x, double y, double z, int digits)
{
    out = m_numbers.put(out, x, digits);
    *out++ = ' ';
    out = m_numbers.put(out, y, digits);
    *out++ = ' ';
    return m_numbers.put(out, z, digits);
}

namespace {

// N includes the literal's terminating zero, which must not reach the file: "\r\nvertex " has N =
// 10 and copies 9 characters. The result is the next free position, so calls chain.
template <std::size_t N> char *text(char *out, const char (&s)[N])
{
    std::memcpy(out, s, N - 1);
    return out + N - 1;
}

} // namespace

char *StlWriter::facet(char *out, const double *v1, const double *v2, const double *v3, int digits)
{
    double n[3];
    stlNormal(v1, v2, v3, n);
    out = text(out, "facet normal ");
    out = point(out, n[0], n[1], n[2], digits);
    out = text(out, "\r\nouter loop \r\nvertex ");
    out = point(out, v1[0], v1[1], v1[2], digits);
    out = text(out, "\r\nvertex ");
    out = point(out, v2[0], v2[1], v2[2], digits);
    out = text(out, "\r\nvertex ");
    out = point(out, v3[0], v3[1], v3[2], digits);
    return text(out, "\r\nendloop\r\nendfacet\r\n");
}

void StlWriter::STLAdd3dFace(const TReal3DFace &f, int digits)
{
    // 18 numbers (each up to the cache's fixed copy size) plus the fixed words.
    char *out = m_stream.reserve(18 * (NumberCache<NumberFormat::exponent>::kRoom + 1) + 200);
    const double *c0 = &f[0], *c1 = &f[3], *c2 = &f[6], *c3 = &f[9];
    // Split along the diagonal 0-3; both facets run 0, 2, 3, 1 around the outline.
    out = facet(out, c0, c2, c3, digits);
    // The first facet runs the diagonal from 3 to 0, this one from 0 to 3. Opposite directions on
    // the shared edge keep both normals on the same side of the surface.
    out = facet(out, c0, c3, c1, digits);
    m_stream.commit(out);
}

void StlWriter::STLAddTriangle(const Triangle &t, int digits)
{
    char *out = m_stream.reserve(9 * (NumberCache<NumberFormat::exponent>::kRoom + 1) + 100);
    out = facet(out, &t[0], &t[3], &t[6], digits);
    m_stream.commit(out);
}

StlBinaryWriter::StlBinaryWriter(Output &out) : m_out(out), m_stream(out, 0) {}

void StlBinaryWriter::begin(const MeshPlan &)
{
    // 80 bytes of our own text; "solid" at the start would make readers take it for ASCII.
    char header[84] = {};
    const char text[] = "TALVORIN binary STL: relief from an image";
    // Only 80 bytes are blanked; the last four stay zero as the provisional count.
    std::memset(header, ' ', 80);
    std::memcpy(header, text, sizeof text - 1);
    m_stream.write(std::string_view(header, 84)); // the count follows in finish()
}

namespace {

char *float32(char *out, double v)
{
    // Shifting the bits out fixes the byte order whatever the machine's own: 1.0 is 0x3F800000 and
    // is written 00 00 80 3F.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    out[0] = char(bits & 0xFF);
    out[1] = char((bits >> 8) & 0xFF);
    out[2] = char((bits >> 16) & 0xFF);
    out[3] = char(bits >> 24);
    return out + 4;
}

} // namespace

void StlBinaryWriter::facet(const double *v1, const double *v2, const double *v3)
{
    double n[3];
    stlNormal(v1, v2, v3, n);
    // Twelve floats of 4 bytes and the two attribute bytes make exactly 50. Zero-area facets are
    // written and counted too.
    char *out = m_stream.reserve(50);
    for (double c : n)
        out = float32(out, c);
    for (const double *v : {v1, v2, v3})
        for (int i = 0; i < 3; ++i)
            out = float32(out, v[i]);
    *out++ = 0;
    *out++ = 0;
    m_stream.commit(out);
    ++m_count;
}

void StlBinaryWriter::face(const TReal3DFace &f)
{
    facet(&f[0], &f[6], &f[9]);
    facet(&f[0], &f[9], &f[3]);
}

void StlBinaryWriter::triangle(const Triangle &t)
{
    facet(&t[0], &t[3], &t[6]);
}

void StlBinaryWriter::finish()
{
    // The count field has 32 bits, so 4294967296 would be stored as 0.
    if (m_count > 0xFFFFFFFFull)
        throw TalvorinError("Cannot save as binary STL: more than 4294967295 triangles.");
    // writeAt bypasses the stream's buffer, so the header has to reach the output before its count
    // is overwritten.
    m_stream.flush();
    char count[4];
    // Lowest byte first: 300 is written 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        count[i] = char((m_count >> (8 * i)) & 0xFF);
    m_out.writeAt(80, count, 4);
}

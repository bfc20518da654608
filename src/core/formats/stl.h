// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "byteoutput.h"
#include "meshwriter.h"
#include "numbercache.h"

/// Throws TalvorinError when the ASCII STL numbers (Nachkommastellen significant digits) would
/// print two different corner coordinates or heights of the watertight solid alike, which would
/// pinch the written mesh; the message suggests more decimals or binary STL. Instantiated for
/// ReliefInput and ReliefInput16.
template <class P> void checkSolidStlText(const RunInput<P> &input, const ReliefOptions &options);

/// The ASCII STL writer: "solid TALVORIN", two facets per face, "endsolid Marwen", every line
/// ending in CR LF. Numbers carry max(digits, 2) significant digits and a three-digit exponent
/// (1.500E+000). Streams through the output; keeps nothing per face. As a MeshWriter it writes
/// with the digits given here.
class StlWriter : public MeshWriter
{
public:
    explicit StlWriter(Output &out, int digits = TWerte{}.Nachkommastellen);

    /// STLAnfang: the opening line.
    void STLAnfang();
    /// STLAdd3dFace: facet A (corners 0, 2, 3) and facet B (corners 0, 3, 1), each with the
    /// unit normal of its vertex order; a facet of zero area gets the normal 0 0 0.
    void STLAdd3dFace(const TReal3DFace &face, int digits);
    /// One facet of three corners in the given order (the watertight solid's triangles).
    void STLAddTriangle(const Triangle &t, int digits);
    /// STLEnde: the closing line; flushes everything.
    void STLEnde();

    void begin(const MeshPlan &) override { STLAnfang(); }
    void face(const TReal3DFace &f) override { STLAdd3dFace(f, m_digits); }
    void triangle(const Triangle &t) override { STLAddTriangle(t, m_digits); }
    void finish() override { STLEnde(); }

private:
    char *point(char *out, double x, double y, double z, int digits);
    char *facet(char *out, const double *v1, const double *v2, const double *v3, int digits);

    OutputStream m_stream;
    NumberCache<NumberFormat::exponent> m_numbers;
    int m_digits;
};

/// The binary STL writer: an 80-byte header of our own (not starting with "solid"), the
/// number of triangles, then 50 bytes per triangle: normal and three corners as little-endian
/// float32, and a zero attribute. The same triangles in the same order as the ASCII writer.
class StlBinaryWriter : public MeshWriter
{
public:
    explicit StlBinaryWriter(Output &out);
    /// The header with a zero count.
    void begin(const MeshPlan &) override;
    void face(const TReal3DFace &f) override;
    void triangle(const Triangle &t) override;
    /// Writes the triangle count into the header and flushes everything.
    void finish() override;

private:
    void facet(const double *v1, const double *v2, const double *v3);

    Output &m_out;
    OutputStream m_stream;
    std::uint64_t m_count = 0;
};

/// The unit normal of the facet v1, v2, v3 by the right-hand rule:
/// a = v2 - v1, b = v3 - v1, n = a x b divided by its length; 0 0 0 when the length is 0.
void stlNormal(const double *v1, const double *v2, const double *v3, double n[3]);

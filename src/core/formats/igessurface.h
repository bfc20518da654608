// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "byteoutput.h"
#include "numbercache.h"
#include "pipeline.h"

#include <memory>
#include <string>
#include <vector>

/// The IGES file of the relief as one surface: a single entity 128 of degree 1 x 1 whose
/// control points are the W x H grid nodes (row by row from the top, each row from the left),
/// weights 1 and clamped uniform knots 0, 0, 1, ..., n - 2, n - 1, n - 1, so node (i, j) lies at
/// parameters (i, j). Between neighbouring nodes it is exactly the bilinear patch the per-face
/// file has there, but a CAD program reads one entity instead of a million. The cube's faces
/// (or the watertight solid's walls, rim and floor) follow as the per-face file's patches.
///
/// Start, Global, Directory, Parameter and Terminate lines, numbers and wrapping are those of
/// IgesWriter. The Parameter section is streamed; the few Directory entries are written at the
/// end in front of it, where their lines were kept free.
class IgesSurfaceWriter
{
public:
    explicit IgesSurfaceWriter(Output &out);
    ~IgesSurfaceWriter();

    /// Start and Global sections (as IgesStart), then the head of the surface's record: its
    /// degrees, knots and W x H weights. `patches` faces follow the surface. Throws TalvorinError,
    /// before writing anything, when even the shortest numbers would need more Parameter lines
    /// than the fixed format can number.
    void begin(const std::string &source, const std::string &target, int unitsFlag, int columns, int rows,
               long long patches, int digits, const std::string &time1, const std::string &time2);
    /// The control points of one row of nodes, top row first: the X of every column, the row's
    /// Y and the Z of every column.
    void addRow(const double *xs, double y, const double *zs);
    /// Ends the surface's record with its parameter ranges.
    void endSurface();
    /// One face as the per-face file's bilinear patch.
    void addPatch(const TReal3DFace &face);
    /// The Directory entries and the Terminate line; flushes everything.
    void finish();

    /// Entities written: the surface and the patches so far.
    long long entities() const { return (long long)m_entries.size(); }

    /// The most Parameter lines a section can number.
    static constexpr long long kMaxLines = 9'999'999;

private:
    struct Entry
    {
        long long pointer, lines;
    };
    void token(const char *text, std::size_t len);
    void number(double v);
    void endRecord();
    std::size_t cut() const;
    void emitLine(std::size_t len);
    [[noreturn]] void tooLarge() const;

    Output &m_out;
    std::unique_ptr<OutputStream> m_p;
    std::string m_target;
    int m_digits = 4;
    int m_columns = 0, m_rows = 0;
    long long m_patches = 0;
    long long m_S = 0, m_G = 0, m_P = 0;
    std::uint64_t m_dStart = 0;
    std::vector<Entry> m_entries;
    long long m_recordFirst = 0;
    long long m_backPointer = 1;
    // The record's text not yet cut into lines (less than one line, plus the newest token).
    char m_line[64 + 2 * NumberFormat::kMaxLength];
    std::size_t m_len = 0;
    NumberCache<NumberFormat::fixedPoint> m_numbers;
};

/// The file's names and time stamps, as the IGES writer's IgesStart takes them.
struct IgesSurfaceHeader
{
    std::string source, target;
    int unitsFlag = 2;
    std::string time1, time2;
};

/// Writes the relief of a run as one IGES surface (see IgesSurfaceWriter): with "Cube" the
/// cube's faces, with the watertight solid its walls, rim and floor follow as patches.
/// "Optimisation" has nothing to merge in one surface and is not used. Throws TalvorinError
/// when "Ignore white pixel" would cut holes (one surface has none), the image has fewer
/// than 2 x 2 pixels, or the decimals would write two neighbouring columns or rows of pixels at
/// the same position (the surface would fold onto itself), all before the first byte.
/// result.faces counts the entities (surface and patches).
ReliefResult writeIgesSurface(const ReliefInput &input, const ReliefOptions &options, Output &out,
                              const IgesSurfaceHeader &header, const RowProgress &progress = {});
ReliefResult writeIgesSurface(const ReliefInput16 &input, const ReliefOptions &options, Output &out,
                              const IgesSurfaceHeader &header, const RowProgress &progress = {});

/// The message when "Ignore white pixel" would cut holes into one surface.
std::string surfaceHolesMessage(const std::string &target, const char *format);

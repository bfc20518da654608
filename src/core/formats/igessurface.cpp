// SPDX-License-Identifier: GPL-3.0-or-later
#include "igessurface.h"

#include "igesline.h"
#include "reliefgrid.h"
#include "talvorinerror.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A knot or parameter value: a whole number written as the per-face patches write 0 and 1.
std::string knot(long long k)
{
    return std::to_string(k) + ".0D0,";
}

constexpr char kWeight[] = "1.0D0,";

} // namespace

IgesSurfaceWriter::IgesSurfaceWriter(Output &out) : m_out(out) {}

IgesSurfaceWriter::~IgesSurfaceWriter() = default;

void IgesSurfaceWriter::tooLarge() const
{
    throw TalvorinError(
        "Cannot save \"" + m_target + "\" as one IGES surface: its " + std::to_string(m_columns) + " x " +
        std::to_string(m_rows) +
        " points need more than 9,999,999 Parameter lines, the "
        "most the fixed IGES format can number. Use fewer decimals or a smaller image, or save "
        "as STEP, which has no such limit.");
}

void IgesSurfaceWriter::begin(const std::string &source, const std::string &target, int unitsFlag,
                              int columns, int rows, long long patches, int digits, const std::string &time1,
                              const std::string &time2)
{
    assert(columns >= 2 && rows >= 2);
    m_target = target;
    m_digits = digits;
    m_columns = columns;
    m_rows = rows;
    m_patches = patches;
    m_entries.clear();
    m_P = 0;
    m_G = 0;
    m_len = 0;

    const std::string global =
        Iges::Umbrechen(Iges::globalRecord(source, target, unitsFlag, time1, time2), 'G', 72, m_G);
    const std::string startAndGlobal = Iges::startSection(m_S) + global;

    // The fewest Parameter lines the surface can take: every coordinate reads 0 at these
    // decimals. Files beyond that are refused before anything is written; longer numbers are
    // caught while writing.
    char zero[NumberFormat::kMaxLength];
    const long long perNode =
        3 * ((NumberFormat::fixedPoint(zero, 0.0, digits) - zero) + 3) + (long long)sizeof kWeight - 1;
    const long long nodes = (long long)columns * rows;
    if (nodes * perNode / 64 > kMaxLines || m_G > kMaxLines)
        tooLarge();

    m_out.writeAt(0, startAndGlobal.data(), startAndGlobal.size());
    m_dStart = startAndGlobal.size();
    const std::uint64_t pStart = m_dStart + std::uint64_t(1 + patches) * 164; // two 82-byte lines each
    m_p = std::make_unique<OutputStream>(m_out, pStart);

    // Type; K1 = W - 1, K2 = H - 1 (upper indices); M1 = M2 = 1 (degrees); not closed,
    // polynomial, not periodic.
    m_recordFirst = m_P + 1;
    m_backPointer = 1;
    const std::string head =
        "128," + std::to_string(columns - 1) + "," + std::to_string(rows - 1) + ",1,1,0,0,1,0,0,";
    token(head.data(), head.size());
    for (int n : {columns, rows}) {
        const std::string first = knot(0);
        token(first.data(), first.size());
        for (int k = 0; k < n; ++k) {
            const std::string t = knot(k);
            token(t.data(), t.size());
        }
        const std::string last = knot(n - 1);
        token(last.data(), last.size());
    }
    for (long long i = 0; i < nodes; ++i)
        token(kWeight, sizeof kWeight - 1);
}

void IgesSurfaceWriter::addRow(const double *xs, double y, const double *zs)
{
    for (int i = 0; i < m_columns; ++i) {
        number(xs[i]);
        number(y);
        number(zs[i]);
    }
}

void IgesSurfaceWriter::endSurface()
{
    const std::string ranges = "0.0D0," + knot(m_columns - 1) + "0.0D0," + knot(m_rows - 1);
    std::string t = ranges;
    t.back() = ';';
    token(t.data(), t.size());
    endRecord();
}

void IgesSurfaceWriter::addPatch(const TReal3DFace &face)
{
    if ((long long)m_entries.size() >= 1 + m_patches)
        throw TalvorinError("Cannot save \"" + m_target +
                            "\" as IGES: more faces arrived than were counted.");
    m_recordFirst = m_P + 1;
    m_backPointer = 2 * (long long)m_entries.size() + 1;
    token(Iges::kPatchHead, sizeof Iges::kPatchHead - 1);
    for (double v : face)
        number(v);
    token(Iges::kPatchTail, sizeof Iges::kPatchTail - 1);
    endRecord();
}

void IgesSurfaceWriter::number(double v)
{
    char buf[NumberFormat::kMaxLength + 8];
    char *end = m_numbers.put(buf, v, m_digits);
    std::memcpy(end, "D0,", 3);
    token(buf, std::size_t(end + 3 - buf));
}

void IgesSurfaceWriter::token(const char *text, std::size_t len)
{
    // The record is cut into lines as IGES writer's Umbrechen cuts it: up to 64 columns, after
    // the last delimiter when that lies at column 32 or later. A line is cut only once more
    // than 64 characters wait, so the 64 it is cut from are the ones Umbrechen sees.
    while (len > 0) {
        const std::size_t n = std::min(len, sizeof m_line - m_len);
        std::memcpy(m_line + m_len, text, n);
        m_len += n;
        text += n;
        len -= n;
        while (m_len > 64)
            emitLine(cut());
    }
}

std::size_t IgesSurfaceWriter::cut() const
{
    return Iges::cutAfter(m_line, m_len, 64, true);
}

void IgesSurfaceWriter::emitLine(std::size_t len)
{
    if (m_P + 1 > kMaxLines)
        tooLarge();
    m_p->commit(Iges::layLine(m_p->reserve(Iges::kLineBytes), m_line, len, 'P', 64, ++m_P, m_backPointer));
    m_len -= len;
    std::memmove(m_line, m_line + len, m_len);
}

void IgesSurfaceWriter::endRecord()
{
    while (m_len > 0)
        emitLine(cut());
    m_entries.push_back({m_recordFirst, m_P - m_recordFirst + 1});
}

void IgesSurfaceWriter::finish()
{
    if ((long long)m_entries.size() != 1 + m_patches)
        throw TalvorinError("Cannot save \"" + m_target +
                            "\" as IGES: fewer faces arrived than were counted.");
    m_p->flush();
    // The Directory entries, two lines each, in the lines kept free in front of the Parameters.
    std::string d;
    d.reserve(m_entries.size() * 164);
    long long nr = 0;
    for (const Entry &e : m_entries) {
        char buf[2 * Iges::kLineBytes];
        d.append(buf, Iges::directoryEntry(buf, e.pointer, e.lines, nr));
    }
    m_out.writeAt(m_dStart, d.data(), d.size());
    m_p->write(Iges::terminateSection(m_S, m_G, nr, m_P));
    m_p->flush();
}

// ---------------------------------------------------------------------------------------------

std::string surfaceHolesMessage(const std::string &target, const char *format)
{
    return "Cannot save \"" + target + "\" as " + format +
           ": \"Ignore white pixel\" leaves holes where the image is pure white, and one surface cannot have "
           "holes. Save as IGES (one patch per face), turn off \"Ignore white pixel\", or turn on "
           "\"Watertight solid\", which lays white pixels down to the relief's floor.";
}

namespace {

// Hands on the faces of a run after the first `skip` (the relief's own quads), which the
// surface already holds.
class AfterReliefSink : public FaceSink
{
public:
    AfterReliefSink(long long skip, IgesSurfaceWriter &writer) : m_skip(skip), m_writer(writer) {}
    void add(const TReal3DFace &face) override
    {
        if (m_skip > 0)
            --m_skip;
        else
            m_writer.addPatch(face);
    }

private:
    long long m_skip;
    IgesSurfaceWriter &m_writer;
};

// The control points are written at the file's decimals. Where two neighbouring columns (or
// rows) of pixels print at the same position, the surface folds onto itself there: at
// 0 decimals and a width of 1 every point reads 0D0 or 1D0. Such settings are refused before
// anything is written, as the ASCII watertight solid refuses digits that cannot tell its
// corners apart.
void checkPositionsApart(const std::vector<double> &positions, int digits, const std::string &target,
                         const char *what)
{
    char previous[NumberFormat::kMaxLength], current[NumberFormat::kMaxLength];
    std::size_t previousLength = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::size_t length =
            std::size_t(NumberFormat::fixedPoint(current, positions[i], digits) - current);
        if (i > 0 && length == previousLength && std::memcmp(current, previous, length) == 0)
            throw TalvorinError(
                "Cannot save \"" + target + "\" as one IGES surface: at " + std::to_string(digits) +
                " decimals neighbouring " + what + " of pixels are both written at " +
                std::string(current, length) +
                ", so the surface would fold onto itself. Use more decimals (up to 9) or a larger width, or "
                "save as STEP, whose numbers are exact.");
        std::memcpy(previous, current, length);
        previousLength = length;
    }
}

template <class P>
ReliefResult write(const RunInput<P> &input, const ReliefOptions &options, Output &out,
                   const IgesSurfaceHeader &header, const RowProgress &progress)
{
    const ReliefGrid<RunInput<P>> grid(input, options);
    const int W = grid.width(), H = grid.height();
    if (W < 2 || H < 2)
        throw TalvorinError("Cannot save \"" + header.target +
                            "\" as one IGES surface: the image must be at least 2 pixels wide and high.");
    if (grid.hasHoles())
        throw TalvorinError(surfaceHolesMessage(header.target, "one IGES surface"));

    // The cube's faces (or the solid's walls) come from the ordinary run, which makes the
    // relief's quads first: with nothing merged there are exactly (W - 1) x (H - 1) of them.
    ReliefOptions rest = options;
    rest.optimise = false;
    rest.adaptive = false;
    const long long quads = (long long)(W - 1) * (H - 1);
    // The count and the walk after the surface report no rows of their own: they ask the
    // progress at its figures before and after the surface's rows, for a cancel only.
    const auto askAt = [&progress](bool surfaceDone) -> RowProgress {
        if (!progress)
            return {};
        return [&progress, surfaceDone](int, int total) { return progress(surfaceDone ? total : 0, total); };
    };
    long long patches = 0;
    if (options.solid || options.cube) {
        const ReliefMesh<P> mesh(input, rest);
        const auto counted = mesh.counts(askAt(false));
        if (counted.cancelled)
            return cancelledRun();
        patches = counted.faces - quads;
    }

    {
        std::vector<double> xs((std::size_t)W), ys((std::size_t)H);
        for (int i = 0; i < W; ++i)
            xs[std::size_t(i)] = grid.x(i);
        for (int j = 0; j < H; ++j)
            ys[std::size_t(j)] = grid.y(j);
        checkPositionsApart(xs, options.values.Nachkommastellen, header.target, "columns");
        checkPositionsApart(ys, options.values.Nachkommastellen, header.target, "rows");
    }

    IgesSurfaceWriter writer(out);
    writer.begin(header.source, header.target, header.unitsFlag, W, H, patches,
                 options.values.Nachkommastellen, header.time1, header.time2);
    std::vector<double> xs((std::size_t)W), zs;
    for (int i = 0; i < W; ++i)
        xs[std::size_t(i)] = grid.x(i);
    ReliefResult result;
    for (int j = 0; j < H; ++j) {
        grid.rowZ(j, zs);
        writer.addRow(xs.data(), grid.y(j), zs.data());
        if (j > 0 && progress && !progress(j, H - 1)) {
            result.cancelled = true;
            return result;
        }
    }
    writer.endSurface();
    if (patches > 0) {
        AfterReliefSink sink(quads, writer);
        if (BildAuslesen(input, rest, sink, askAt(true)).cancelled) {
            result.cancelled = true;
            return result;
        }
    }
    writer.finish();
    result.faces = int(writer.entities());
    result.triangles = 2 * quads + 2 * patches;
    return result;
}

} // namespace

ReliefResult writeIgesSurface(const ReliefInput &input, const ReliefOptions &options, Output &out,
                              const IgesSurfaceHeader &header, const RowProgress &progress)
{
    return write(input, options, out, header, progress);
}

ReliefResult writeIgesSurface(const ReliefInput16 &input, const ReliefOptions &options, Output &out,
                              const IgesSurfaceHeader &header, const RowProgress &progress)
{
    return write(input, options, out, header, progress);
}

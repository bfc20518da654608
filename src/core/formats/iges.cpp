// SPDX-License-Identifier: GPL-3.0-or-later
#include "iges.h"

#include "talvorinerror.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace Iges {

// Builds the shortest patch record and cuts it with the same cutLines the writer uses, so the
// limit follows the real line breaks. At 0 decimals each coordinate is "0D0,", the record is 94 +
// 48 + 24 = 166 characters and takes 3 lines, so the limit is 9,999,999 / 3 = 3,333,333 faces.
long long maxFaces(int digits)
{
    // The shortest record is the one whose twelve coordinates all read 0 at these decimals.
    std::string rec = kPatchHead;
    for (int i = 0; i < 12; ++i) {
        char buf[NumberFormat::kMaxLength];
        rec.append(buf, NumberFormat::fixedPoint(buf, 0.0, digits));
        rec += "D0,";
    }
    rec += kPatchTail;
    const long long lines = cutLines(rec.data(), rec.size(), 'P', 64, [](const char *, std::size_t) {});
    const long long byP = IgesWriter::kMaxLines / lines;
    const long long byD = IgesWriter::kMaxLines / 2;
    return byP < byD ? byP : byD;
}

} // namespace Iges

IgesWriter::IgesWriter(Output &out, IgesHeader header) : m_out(out), m_header(std::move(header)) {}

IgesWriter::~IgesWriter() = default;

void IgesWriter::tooLarge() const
{
    throw TalvorinError(
        "Cannot save \"" + m_target + "\" as IGES: its " + std::to_string(m_announced) +
        " faces need more than 9,999,999 lines in one section, the most the fixed IGES format can "
        "number; at " +
        std::to_string(m_digits) + " decimals an IGES file holds at most " +
        std::to_string(Iges::maxFaces(m_digits)) +
        " faces. Turn on Optimisation or the adaptive mesh, use a smaller image, or save as IGES surface, "
        "STEP or "
        "STL.");
}

void IgesWriter::IgesStart(const std::string &source, const std::string &target, int unitFlag,
                           long long faces, int digits, const std::string &time1, const std::string &time2)
{
    // These members and m_announced are set before the size check because tooLarge() builds its
    // message from them.
    m_target = target;
    m_digits = digits;
    // Umbrechen counts on from the value it is given, so m_G must be 0 before the Global section
    // is wrapped.
    m_S = m_G = m_D = m_P = 0;
    m_faces = 0;
    m_announced = faces;

    // Global section first (its line count is needed for nothing but T), then the Start line.
    const std::string global =
        Iges::Umbrechen(Iges::globalRecord(source, target, unitFlag, time1, time2), 'G', 72, m_G);
    std::string startAndGlobal = Iges::startSection(m_S) + global;

    // Sections that cannot be numbered in 7 columns are refused before anything is written.
    if (faces > Iges::maxFaces(digits) || m_G > kMaxLines)
        tooLarge();

    m_out.writeAt(0, startAndGlobal.data(), startAndGlobal.size());

    const std::uint64_t dStart = startAndGlobal.size();
    // The Parameter section starts right behind the space for the announced Directory lines: 10
    // faces put it 1640 bytes after dStart. The final face count must therefore match exactly.
    const std::uint64_t pStart = dStart + std::uint64_t(faces) * 164; // two 82-byte lines per face
    m_d = std::make_unique<OutputStream>(m_out, dStart);
    m_p = std::make_unique<OutputStream>(m_out, pStart);
}

void IgesWriter::begin(const MeshPlan &plan)
{
    IgesStart(m_header.source, m_header.target, m_header.unitFlag, plan.faces, m_header.digits,
              m_header.time1, m_header.time2);
}

void IgesWriter::parameterLines(const char *record, std::size_t len)
{
    const long long backPointer = m_D + 1; // the face's first Directory line
    Iges::cutLines(record, len, 'P', 64, [&](const char *data, std::size_t n) {
        // maxFaces assumes the fewest lines per face, so longer coordinates can still reach the
        // limit here, after part of the file has been written.
        if (m_P + 1 > kMaxLines)
            tooLarge();
        m_p->commit(Iges::layLine(m_p->reserve(Iges::kLineBytes), data, n, 'P', 64, ++m_P, backPointer));
    });
}

void IgesWriter::IgesAdd3dFace(const TReal3DFace &face, int digits)
{
    assert(m_d);
    // One face too many would put its Directory lines where the Parameter section begins.
    if (m_faces >= m_announced)
        throw TalvorinError("Cannot save \"" + m_target +
                            "\" as IGES: more faces arrived than were counted.");
    // Room for twelve numbers, each followed by the three characters "D0,".
    char record[sizeof Iges::kPatchHead + sizeof Iges::kPatchTail + 12 * (NumberFormat::kMaxLength + 3)];
    char *p = record;
    std::memcpy(p, Iges::kPatchHead, sizeof Iges::kPatchHead - 1);
    p += sizeof Iges::kPatchHead - 1;
    for (double v : face) {
        p = m_numbers.put(p, v, digits);
        std::memcpy(p, "D0,", 3);
        p += 3;
    }
    std::memcpy(p, Iges::kPatchTail, sizeof Iges::kPatchTail - 1);
    p += sizeof Iges::kPatchTail - 1;

    // Parameter lines go first because the Directory entry needs their start and count: with m_P
    // at 3 and four new lines, first is 4 and count is 7 - 4 + 1 = 4.
    const long long first = m_P + 1;
    parameterLines(record, std::size_t(p - record));
    const long long count = m_P - first + 1;

    // The Directory Entry: 18 fields of 8 columns over two lines.
    m_d->commit(Iges::directoryEntry(m_d->reserve(164), first, count, m_D));
    ++m_faces;
}

void IgesWriter::IgesOut()
{
    assert(m_d);
    // Missing faces would leave a gap of unwritten Directory lines before the Parameter section.
    if (m_faces != m_announced)
        throw TalvorinError("Cannot save \"" + m_target +
                            "\" as IGES: fewer faces arrived than were counted.");
    m_d->flush();
    // Goes through m_p so that it lands directly behind the last Parameter line, when all four
    // counts are final.
    m_p->write(Iges::terminateSection(m_S, m_G, m_D, m_P));
    m_p->flush();
}

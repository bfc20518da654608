// SPDX-License-Identifier: GPL-3.0-or-later
#include "iges.h"

#include "talvorinerror.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Iges {

namespace {

// Parameter 22, the author's organisation. Kept short and free of delimiters so that with
// ordinary paths every Global line ends after a delimiter and no string is split.
const char kOrganisation[] = "Tovin Marwen Kiel talvorin.app";

// The fixed head of every entity 128 record: type; K1 = K2 = 1; M1 = M2 = 1 (bilinear);
// PROP1..5 = 0 0 1 0 0 (open, polynomial, not periodic); knots 0 0 1 1 in S and T; four
// weights of 1.
const char kHead128[] =
    "128,1,1,1,1,0,0,1,0,0,0.0D0,0.0D0,1.0D0,1.0D0,0.0D0,0.0D0,1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,";
// Parameter ranges U(0) U(1) V(0) V(1) and the record's end.
const char kTail128[] = "0.0D0,1.0D0,0.0D0,1.0D0;";

template <std::size_t N>
char *text(char *out, const char (&s)[N])
{
    std::memcpy(out, s, N - 1);
    return out + N - 1;
}

// Writes v right-aligned in `width` columns (like "%8d" for width 8).
char *rightAligned(char *out, long long v, int width)
{
    char digits[24];
    int n = 0;
    const bool neg = v < 0;
    unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg)
        digits[n++] = '-';
    for (int i = n; i < width; ++i)
        *out++ = ' ';
    while (n)
        *out++ = digits[--n];
    return out;
}

// The cut of one line: the first `width` characters, or up to the last delimiter when
// delimiters count and it lies at width / 2 or later.
std::size_t cutAfter(const char *text, std::size_t rest, int width, bool atDelimiters)
{
    const std::size_t candidate = rest < std::size_t(width) ? rest : std::size_t(width);
    std::size_t c = std::size_t(width);
    if (atDelimiters) {
        c = 0;
        for (std::size_t i = candidate; i > 0; --i)
            if (text[i - 1] == ',' || text[i - 1] == ';') {
                c = i;
                break;
            }
        if (c < std::size_t(width / 2))
            c = std::size_t(width);
    }
    return c < rest ? c : rest;
}

// The line layout of the fixed format, the one place that knows it. A record is cut into
// pieces (cutLines); each piece becomes one line (layLine): the data padded with blanks to
// `width` columns, in the Parameter section the 8-column back pointer to the entity's first
// Directory line, then the section letter, the 7-column sequence number and CR LF.
// Global and Parameter lines end after a delimiter (see cutAfter).
constexpr std::size_t kLineBytes = 82;

bool cutsAtDelimiters(char letter) { return letter == 'G' || letter == 'P'; }

// Calls piece(data, length) for each line the record takes, in order; returns the count.
template <class Piece>
long long cutLines(const char *text, std::size_t len, char letter, int width, Piece piece)
{
    const bool atDelimiters = cutsAtDelimiters(letter);
    long long lines = 0;
    std::size_t pos = 0;
    while (pos < len) {
        const std::size_t c = cutAfter(text + pos, len - pos, width, atDelimiters);
        piece(text + pos, c);
        pos += c;
        ++lines;
    }
    return lines;
}

// Writes one line of the piece at out (kLineBytes at most) and returns its end.
char *layLine(char *out, const char *data, std::size_t n, char letter, int width, long long sequence,
              long long backPointer)
{
    std::memcpy(out, data, n);
    std::memset(out + n, ' ', std::size_t(width) - n);
    out += width;
    if (letter == 'P')
        out = rightAligned(out, backPointer, 8);
    *out++ = letter;
    out = rightAligned(out, sequence, 7);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// The text as the wrapping sees it: the contents of every Hollerith string ("<n>H" and n bytes,
// where a parameter starts) made blank, so that a comma or semicolon inside a path is an
// ordinary character and no line ends inside a string because of it.
std::string withoutStrings(const std::string &text)
{
    std::string view = text;
    std::size_t i = 0;
    while (i < view.size()) {
        // i is the start of a parameter.
        std::size_t j = i;
        std::size_t n = 0;
        while (j < view.size() && view[j] >= '0' && view[j] <= '9' && n <= view.size())
            n = n * 10 + std::size_t(view[j++] - '0');
        if (j > i && j < view.size() && view[j] == 'H') {
            const std::size_t stop = std::min(view.size(), j + 1 + n);
            std::fill(view.begin() + std::ptrdiff_t(j + 1), view.begin() + std::ptrdiff_t(stop), ' ');
            j = stop;
        }
        while (j < view.size() && view[j] != ',' && view[j] != ';')
            ++j;
        i = j + 1;
    }
    return view;
}

} // namespace

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d.%H%M%S", &tm);
    return buf;
}

std::string IGESStr(const std::string &text)
{
    if (text.empty())
        return {};
    return std::to_string(text.size()) + "H" + text;
}

std::string Umbrechen(const std::string &text, char letter, int width, long long &counter, long long backPointer)
{
    std::string result;
    // The Global section is cut where its text, with the contents of Hollerith strings made
    // blank, has delimiters; the lines carry the text itself.
    const std::string view = letter == 'G' ? withoutStrings(text) : std::string();
    const char *cutText = letter == 'G' ? view.data() : text.data();
    char line[kLineBytes];
    cutLines(cutText, text.size(), letter, width, [&](const char *piece, std::size_t n) {
        const char *data = text.data() + (piece - cutText);
        result.append(line, layLine(line, data, n, letter, width, ++counter, backPointer));
    });
    return result;
}

const char *unitName(int unitFlag)
{
    switch (unitFlag) {
    case 2: return "MM";
    case 4: return "FT";
    case 5: return "MI";
    case 6: return "M";
    case 7: return "KM";
    case 8: return "MIL";
    case 9: return "UM";
    case 10: return "CM";
    case 11: return "UIN";
    default: return "INCH"; // 1, and any flag outside the table
    }
}

std::string globalRecord(const std::string &source, const std::string &target, int unitFlag, const std::string &time1,
                         const std::string &time2)
{
    // A line feed or other control character in a path would break the file's lines; it
    // becomes a blank (the byte count, and so the Hollerith count, stays).
    const auto printable = [](std::string path) {
        for (char &c : path)
            if ((unsigned char)c < 0x20 || c == 0x7f)
                c = ' ';
        return path;
    };
    std::string r = ",,";
    r += IGESStr(printable(source)) + ",";
    r += IGESStr(printable(target)) + ",";
    r += IGESStr("TALVORIN Release 1.3g") + ",";
    r += IGESStr("IGES Unit Marwen August 2015") + ",";
    r += "32,38,6,99,15,";
    r += IGESStr("Vedazivuvera") + ",";
    r += "1.0D0,";
    r += std::to_string(unitFlag) + ",";
    r += IGESStr(unitName(unitFlag)) + ",";
    r += "211,2.11D0,";
    r += IGESStr(time1) + ",";
    r += "2.39573759287792D-7,239.573759287792D0,";
    r += IGESStr("T. Marwen") + ",";
    r += IGESStr(kOrganisation) + ",";
    r += "11,0,";
    r += IGESStr(time2) + ";";
    return r;
}

long long maxFaces(int digits)
{
    // The shortest record is the one whose twelve coordinates all read 0 at these decimals.
    std::string rec = kHead128;
    for (int i = 0; i < 12; ++i) {
        char buf[NumberFormat::kMaxLength];
        rec.append(buf, NumberFormat::fixedPoint(buf, 0.0, digits));
        rec += "D0,";
    }
    rec += kTail128;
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
    throw TalvorinError("Cannot save \"" + m_target + "\" as IGES: its " + std::to_string(m_announced) +
                        " faces need more than 9,999,999 lines in one section, the most the fixed IGES format can "
                        "number; at " + std::to_string(m_digits) + " decimals an IGES file holds at most " +
                        std::to_string(Iges::maxFaces(m_digits)) +
                        " faces. Turn on Optimisation, use a smaller image, or save as STL.");
}

void IgesWriter::IgesStart(const std::string &source, const std::string &target, int unitFlag, long long faces,
                           int digits, const std::string &time1, const std::string &time2)
{
    m_target = target;
    m_digits = digits;
    m_S = m_G = m_D = m_P = 0;
    m_faces = 0;
    m_announced = faces;

    // Global section first (its line count is needed for nothing but T), then the Start line.
    const std::string global = Iges::Umbrechen(Iges::globalRecord(source, target, unitFlag, time1, time2), 'G', 72, m_G);
    char start[Iges::kLineBytes];
    m_S = 1; // one empty Start line
    std::string startAndGlobal(start, Iges::layLine(start, "", 0, 'S', 72, m_S, 0));
    startAndGlobal += global;

    // Sections that cannot be numbered in 7 columns are refused before anything is written.
    if (faces > Iges::maxFaces(digits) || m_G > kMaxLines)
        tooLarge();

    m_out.writeAt(0, startAndGlobal.data(), startAndGlobal.size());

    const std::uint64_t dStart = startAndGlobal.size();
    const std::uint64_t pStart = dStart + std::uint64_t(faces) * 164; // two 82-byte lines per face
    m_d = std::make_unique<OutputStream>(m_out, dStart);
    m_p = std::make_unique<OutputStream>(m_out, pStart);
}

void IgesWriter::begin(const MeshPlan &plan)
{
    IgesStart(m_header.source, m_header.target, m_header.unitFlag, plan.faces, m_header.digits, m_header.time1,
              m_header.time2);
}

void IgesWriter::parameterLines(const char *record, std::size_t len)
{
    const long long backPointer = m_D + 1; // the face's first Directory line
    Iges::cutLines(record, len, 'P', 64, [&](const char *data, std::size_t n) {
        if (m_P + 1 > kMaxLines)
            tooLarge();
        m_p->commit(Iges::layLine(m_p->reserve(Iges::kLineBytes), data, n, 'P', 64, ++m_P, backPointer));
    });
}

void IgesWriter::IgesAdd3dFace(const TReal3DFace &face, int digits)
{
    assert(m_d);
    if (m_faces >= m_announced)
        throw TalvorinError("Cannot save \"" + m_target + "\" as IGES: more faces arrived than were counted.");
    char record[sizeof Iges::kHead128 + sizeof Iges::kTail128 + 12 * (NumberFormat::kMaxLength + 3)];
    char *p = record;
    std::memcpy(p, Iges::kHead128, sizeof Iges::kHead128 - 1);
    p += sizeof Iges::kHead128 - 1;
    for (double v : face) {
        p = m_numbers.put(p, v, digits);
        std::memcpy(p, "D0,", 3);
        p += 3;
    }
    std::memcpy(p, Iges::kTail128, sizeof Iges::kTail128 - 1);
    p += sizeof Iges::kTail128 - 1;

    const long long first = m_P + 1;
    parameterLines(record, std::size_t(p - record));
    const long long count = m_P - first + 1;

    // The Directory Entry: 18 fields of 8 columns over two lines.
    char *out = m_d->reserve(164);
    out = Iges::rightAligned(out, 128, 8);
    out = Iges::rightAligned(out, first, 8);
    // structure, line font 1, level, view, transformation, label display, status "00000000"
    out = Iges::text(out, "       0       1       0       0       0       000000000D");
    out = Iges::rightAligned(out, ++m_D, 7);
    // line weight, colour 8, line count, form 0, two reserved fields, no label, subscript 0
    out = Iges::text(out, "\r\n     128       0       8");
    out = Iges::rightAligned(out, count, 8);
    out = Iges::text(out, "       0                               0D");
    out = Iges::rightAligned(out, ++m_D, 7);
    *out++ = '\r';
    *out++ = '\n';
    m_d->commit(out);
    ++m_faces;
}

void IgesWriter::IgesOut()
{
    assert(m_d);
    if (m_faces != m_announced)
        throw TalvorinError("Cannot save \"" + m_target + "\" as IGES: fewer faces arrived than were counted.");
    m_d->flush();
    char t[40];
    std::snprintf(t, sizeof t, "S%7lldG%7lldD%7lldP%7lld", m_S, m_G, m_D, m_P);
    long long terminateLines = 0;
    m_p->write(Iges::Umbrechen(t, 'T', 72, terminateLines));
    m_p->flush();
}

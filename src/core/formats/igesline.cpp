// SPDX-License-Identifier: GPL-3.0-or-later
#include "igesline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Iges {

namespace {

// Parameter 22, the author's organisation. Kept short and free of delimiters so that with
// ordinary paths every Global line ends after a delimiter and no string is split.
const char kOrganisation[] = "Tovin Marwen Kiel talvorin.app";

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

// Writes v right-aligned in `width` columns (like "%8d" for width 8).
char *rightAligned(char *out, long long v, int width)
{
    char digits[24];
    int n = 0;
    const bool neg = v < 0;
    unsigned long long u =
        neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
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

bool cutsAtDelimiters(char letter)
{
    return letter == 'G' || letter == 'P';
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

char *directoryEntry(char *out, long long parameterFirst, long long parameterLines, long long &sequence)
{
    out = rightAligned(out, 128, 8);
    out = rightAligned(out, parameterFirst, 8);
    // structure, line font 1, level, view, transformation, label display, status "00000000"
    out = text(out, "       0       1       0       0       0       000000000D");
    out = rightAligned(out, ++sequence, 7);
    // line weight, colour 8, line count, form 0, two reserved fields, no label, subscript 0
    out = text(out, "\r\n     128       0       8");
    out = rightAligned(out, parameterLines, 8);
    out = text(out, "       0                               0D");
    out = rightAligned(out, ++sequence, 7);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

std::string startSection(long long &lines)
{
    // One empty Start line.
    char line[kLineBytes];
    lines = 0;
    return std::string(line, layLine(line, "", 0, 'S', 72, ++lines, 0));
}

std::string terminateSection(long long S, long long G, long long D, long long P)
{
    char t[96];
    std::snprintf(t, sizeof t, "S%7lldG%7lldD%7lldP%7lld", S, G, D, P);
    long long lines = 0;
    return Umbrechen(t, 'T', 72, lines);
}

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

std::string Umbrechen(const std::string &text, char letter, int width, long long &counter,
                      long long backPointer)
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
    case 2:
        return "MM";
    case 4:
        return "FT";
    case 5:
        return "MI";
    case 6:
        return "M";
    case 7:
        return "KM";
    case 8:
        return "MIL";
    case 9:
        return "UM";
    case 10:
        return "CM";
    case 11:
        return "UIN";
    default:
        return "INCH"; // 1, and any flag outside the table
    }
}

std::string globalRecord(const std::string &source, const std::string &target, int unitFlag,
                         const std::string &time1, const std::string &time2)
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

} // namespace Iges

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The line layout of the fixed IGES format (IGES 5.3, section 2.2), shared by both IGES writers:
// the per-face file (iges.h) and the one surface (igessurface.h). Every line is 80 characters
// and CR LF. A record is cut into pieces (cutLines); each piece becomes one line (layLine): the
// data padded with blanks to `width` columns, in the Parameter section the 8-column back pointer
// to the entity's first Directory line, then the section letter, the 7-column sequence number
// and CR LF. Global and Parameter lines end after a delimiter (see cutAfter).

#include <cstddef>
#include <cstring>
#include <string>

namespace Iges {

/// The fixed head of every bilinear patch record (entity 128): type; K1 = K2 = 1; M1 = M2 = 1 (bilinear);
/// PROP1..5 = 0 0 1 0 0 (open, polynomial, not periodic); knots 0 0 1 1 in S and T; four
/// weights of 1.
inline constexpr char kPatchHead[] =
    "128,1,1,1,1,0,0,1,0,0,0.0D0,0.0D0,1.0D0,1.0D0,0.0D0,0.0D0,1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,";
/// Parameter ranges U(0) U(1) V(0) V(1) and the record's end.
inline constexpr char kPatchTail[] = "0.0D0,1.0D0,0.0D0,1.0D0;";

/// One line with its CR LF.
constexpr std::size_t kLineBytes = 82;

/// Copies a string literal to out and returns its end.
template <std::size_t N> inline char *text(char *out, const char (&s)[N])
{
    std::memcpy(out, s, N - 1);
    return out + N - 1;
}

/// Writes v right-aligned in `width` columns (like "%8d" for width 8) and returns the end.
char *rightAligned(char *out, long long v, int width);

/// The cut of one line: the first `width` characters, or up to the last delimiter when
/// delimiters count and it lies at width / 2 or later.
std::size_t cutAfter(const char *text, std::size_t rest, int width, bool atDelimiters);

/// True for the sections whose lines end after a delimiter: Global and Parameter.
bool cutsAtDelimiters(char letter);

/// Calls piece(data, length) for each line the record takes, in order; returns the count.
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

/// Writes one line of the piece at out (kLineBytes at most) and returns its end.
char *layLine(char *out, const char *data, std::size_t n, char letter, int width, long long sequence,
              long long backPointer);

/// The two Directory lines of an entity 128 whose Parameter record starts at line
/// `parameterFirst` and takes `parameterLines` lines; `sequence` counts the Directory lines.
/// Writes 164 bytes at out and returns the end.
char *directoryEntry(char *out, long long parameterFirst, long long parameterLines, long long &sequence);

/// The Start section, one empty line; `lines` becomes its line count.
std::string startSection(long long &lines);

/// The Terminate line: the line counts of the four sections.
std::string terminateSection(long long S, long long G, long long D, long long P);

/// The current local date and time as "yyyymmdd.hhmmss".
std::string timestamp();

/// IGESStr: the Hollerith form "<bytes>H<text>", empty for an empty text.
std::string IGESStr(const std::string &text);

/// Umbrechen: wraps one record into lines of section `letter` with `width` data columns (72,
/// or 64 in the Parameter section). In the Global ('G') and Parameter ('P') sections a line
/// ends after its last comma or semicolon when that lies at column width / 2 or later; in the
/// Global section a comma or semicolon inside a Hollerith string is an ordinary character.
/// Each line is the data padded with blanks, for 'P' the 8-column `backPointer`, then the
/// letter, the 7-column sequence number (counter + 1, counter advances) and CR LF. The writers
/// lay out their Parameter lines and count lines ahead with the same code.
std::string Umbrechen(const std::string &text, char letter, int width, long long &counter,
                      long long backPointer = 0);

/// The Global section's record (parameters 1 to 25, unwrapped). Control characters in the two
/// paths become blanks.
std::string globalRecord(const std::string &source, const std::string &target, int unitFlag,
                         const std::string &time1, const std::string &time2);

/// The units name of an IGES units flag ("MM" for 2, "INCH" for 1 and any unknown flag).
const char *unitName(int unitFlag);

} // namespace Iges

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"
#include "numbercache.h"
#include "outputfile.h"

#include <cstdint>
#include <memory>
#include <string>

/// The IGES writer: one rational B-spline surface (entity 128, degree 1 x 1, a bilinear patch)
/// per face, in the fixed 80-column ASCII form of IGES 5.3 (section 2.2: line layout; 2.2.4
/// Start, 2.2.4.3 Global, 2.2.4.4 Directory Entry, 2.2.4.5 Parameter Data, 2.2.4.6 Terminate;
/// 4.24 entity 128). Every line is 80 characters and CR LF.
///
/// The file is streamed: the number of faces is known before the first one arrives, so the
/// Directory section (two lines per face) and the Parameter section behind it are written side
/// by side at their final positions. Memory stays constant whatever the file size.
class IgesWriter
{
public:
    /// The most lines a section can number: sequence numbers have 7 columns.
    static constexpr long long kMaxZeilen = 9'999'999;

    explicit IgesWriter(Output &ausgabe);
    ~IgesWriter();

    /// IgesStart: begins a file of `faces` faces with its Start and Global sections.
    /// quelle and ziel are the image's and the output's full paths as bytes (their Hollerith
    /// counts count bytes), einheit the IGES units flag. zeit1/zeit2 are the two time stamps
    /// "yyyymmdd.hhmmss" (parameters 18 and 25). digits is what the faces will use. Throws
    /// TalvorinError, before writing anything, when `faces` faces cannot be numbered in the
    /// fixed format even at the fewest Parameter lines a face can take.
    void IgesStart(const std::string &quelle, const std::string &ziel, int einheit, long long faces, int digits,
                   const std::string &zeit1, const std::string &zeit2);

    /// IgesAdd3dFace: the face's Parameter lines and its two Directory lines; digits is the
    /// number of decimals of each coordinate (0 to 9). Throws TalvorinError when the Parameter
    /// section outgrows its sequence numbers.
    void IgesAdd3dFace(const TReal3DFace &face, int digits);

    /// IgesOut: the Terminate line; flushes everything. All announced faces must have arrived.
    void IgesOut();

    long long faces() const { return m_flaechen; }

private:
    void parameterZeilen(const char *record, std::size_t len);
    [[noreturn]] void zuGross() const;

    Output &m_ausgabe;
    std::unique_ptr<OutputStream> m_d;
    std::unique_ptr<OutputStream> m_p;
    long long m_angekuendigt = 0;
    long long m_flaechen = 0;
    std::string m_ziel;
    int m_digits = 4;
    long long m_S = 0, m_G = 0, m_D = 0, m_P = 0;
    NumberCache<NumberFormat::fest> m_zahlen;
};

/// Helpers of the format, exposed for tests.
namespace Iges {

/// The current local date and time as "yyyymmdd.hhmmss".
std::string timestamp();

/// IGESStr: the Hollerith form "<bytes>H<text>", empty for an empty text.
std::string IGESStr(const std::string &text);

/// Umbrechen: wraps one record into lines of `width` columns. With letter ' ' or 'G' a line
/// ends after its last comma or semicolon when that lies at column width / 2 or later; with 'G'
/// a comma or semicolon inside a Hollerith string is an ordinary character. Letter
/// ' ' appends the 8-column back pointer `backPointer`; other letters append the letter, the
/// 7-column sequence number (counter + 1, counter advances) and CR LF.
std::string Umbrechen(const std::string &text, char letter, int width, long long &counter, long long backPointer = 0);

/// The Global section's record (parameters 1 to 25, unwrapped). Control characters in the two
/// paths become blanks.
std::string globalRecord(const std::string &quelle, const std::string &ziel, int einheit, const std::string &zeit1,
                         const std::string &zeit2);

/// The units name of an IGES units flag ("MM" for 2, "INCH" for 1 and any unknown flag).
const char *unitName(int einheit);

/// The most faces a fixed-format file can hold at this many decimals, counting the fewest
/// Parameter lines a face can take.
long long maxFaces(int digits);

} // namespace Iges

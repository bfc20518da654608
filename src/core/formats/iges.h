// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "byteoutput.h"
#include "igesline.h"
#include "meshwriter.h"
#include "numbercache.h"

#include <cstdint>
#include <memory>
#include <string>

/// What the Start and Global sections of an IGES file name, and the decimals of its numbers:
/// IgesWriter's MeshWriter calls take them from here (IgesStart takes them as arguments).
struct IgesHeader
{
    std::string source;       ///< the image's full path as bytes
    std::string target;       ///< the output's full path as bytes
    int unitFlag = 2;         ///< the IGES units flag (getIgesUnits)
    int digits = 4;           ///< decimals of every coordinate
    std::string time1, time2; ///< the two time stamps (Iges::timestamp())
};

/// The IGES writer: one rational B-spline surface (entity 128, degree 1 x 1, a bilinear patch)
/// per face, in the fixed 80-column ASCII form of IGES 5.3 (section 2.2: line layout; 2.2.4
/// Start, 2.2.4.3 Global, 2.2.4.4 Directory Entry, 2.2.4.5 Parameter Data, 2.2.4.6 Terminate;
/// 4.24 entity 128). Every line is 80 characters and CR LF.
///
/// The file is streamed: the number of faces is known before the first one arrives, so the
/// Directory section (two lines per face) and the Parameter section behind it are written side
/// by side at their final positions. Memory stays constant whatever the file size.
///
/// As a MeshWriter it asks for the face count, writes the file of `header`, and writes every
/// single triangle as a patch whose corners 2 and 3 coincide (triangleAsFace).
class IgesWriter : public MeshWriter
{
public:
    /// The most lines a section can number: sequence numbers have 7 columns.
    static constexpr long long kMaxLines = 9'999'999;

    explicit IgesWriter(Output &out, IgesHeader header = {});
    ~IgesWriter() override;

    /// IgesStart: begins a file of `faces` faces with its Start and Global sections.
    /// source and target are the image's and the output's full paths as bytes (their Hollerith
    /// counts count bytes), unitFlag the IGES units flag. time1/time2 are the two time stamps
    /// "yyyymmdd.hhmmss" (parameters 18 and 25). digits is what the faces will use. Throws
    /// TalvorinError, before writing anything, when `faces` faces cannot be numbered in the
    /// fixed format even at the fewest Parameter lines a face can take.
    void IgesStart(const std::string &source, const std::string &target, int unitFlag, long long faces,
                   int digits, const std::string &time1, const std::string &time2);

    /// IgesAdd3dFace: the face's Parameter lines and its two Directory lines; digits is the
    /// number of decimals of each coordinate (0 to 9). Throws TalvorinError when the Parameter
    /// section outgrows its sequence numbers.
    void IgesAdd3dFace(const TReal3DFace &face, int digits);

    /// IgesOut: the Terminate line; flushes everything. All announced faces must have arrived.
    void IgesOut();

    bool needsFaceCount() const override { return true; }
    void begin(const MeshPlan &plan) override;
    void face(const TReal3DFace &f) override { IgesAdd3dFace(f, m_header.digits); }
    void triangle(const Triangle &t) override { IgesAdd3dFace(triangleAsFace(t), m_header.digits); }
    void finish() override { IgesOut(); }

private:
    void parameterLines(const char *record, std::size_t len);
    [[noreturn]] void tooLarge() const;

    Output &m_out;
    IgesHeader m_header;
    std::unique_ptr<OutputStream> m_d;
    std::unique_ptr<OutputStream> m_p;
    long long m_announced = 0;
    long long m_faces = 0;
    std::string m_target;
    int m_digits = 4;
    long long m_S = 0, m_G = 0, m_D = 0, m_P = 0;
    NumberCache<NumberFormat::fixedPoint> m_numbers;
};

namespace Iges {

/// The most faces a fixed-format file can hold at this many decimals, counting the fewest
/// Parameter lines a face can take.
long long maxFaces(int digits);

} // namespace Iges

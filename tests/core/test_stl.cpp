// SPDX-License-Identifier: GPL-3.0-or-later
#include "stl.h"

#include "save.h"
#include "testhelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the writer in memory in the order it needs: the opening line, then the faces, then the
// closing line. The digits go along with each face.
std::string writeStl(const std::vector<TReal3DFace> &faces, int digits)
{
    MemoryOutput out;
    StlWriter w(out);
    w.STLAnfang();
    for (const TReal3DFace &f : faces)
        w.STLAdd3dFace(f, digits);
    w.STLEnde();
    return out.text();
}

} // namespace

TEST(STLAdd3dFace, UnitSquareGivesTheExactText)
{
    // The first facet takes corners 0, 2 and 3. Its edges (0,1,0) and (1,1,0) have the cross
    // product (0,0,-1), hence the m in both normals below.
    const std::string text = writeStl({{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}}, 4);
    const std::string z = "0.000E+000", e = "1.000E+000", m = "-1.000E+000";
    // Corner 2 lies at +Y here, so the facets turn clockwise seen from +Z: normals point down.
    const std::string expected = "solid TALVORIN\r\n"
                                 "facet normal " +
                                 z + " " + z + " " + m +
                                 "\r\n"
                                 "outer loop \r\n"
                                 "vertex " +
                                 z + " " + z + " " + z +
                                 "\r\n"
                                 "vertex " +
                                 z + " " + e + " " + z +
                                 "\r\n"
                                 "vertex " +
                                 e + " " + e + " " + z +
                                 "\r\n"
                                 "endloop\r\n"
                                 "endfacet\r\n"
                                 "facet normal " +
                                 z + " " + z + " " + m +
                                 "\r\n"
                                 "outer loop \r\n"
                                 "vertex " +
                                 z + " " + z + " " + z +
                                 "\r\n"
                                 "vertex " +
                                 e + " " + e + " " + z +
                                 "\r\n"
                                 "vertex " +
                                 e + " " + z + " " + z +
                                 "\r\n"
                                 "endloop\r\n"
                                 "endfacet\r\n"
                                 "endsolid Marwen\r\n";
    // Comparing the whole text also pins down the blank after "outer loop", the CR LF line ends
    // and the three-digit exponents.
    EXPECT_EQ(text, expected);
}

TEST(STLAdd3dFace, ReliefFacesPointUpAndNumbersFollowTheDigits)
{
    // A relief face: corners 2 and 3 lie at smaller Y.
    const TReal3DFace level{0, 1, 1.5, 1, 1, 1.5, 0, 0, 1.5, 1, 0, 1.5};
    // Four digits means four significant digits: one before the point and three after it.
    const std::string t4 = writeStl({level}, 4);
    EXPECT_NE(t4.find("facet normal 0.000E+000 0.000E+000 1.000E+000\r\n"), std::string::npos);
    EXPECT_NE(t4.find("vertex 0.000E+000 1.000E+000 1.500E+000\r\n"), std::string::npos);
    const std::string t9 = writeStl({level}, 9);
    EXPECT_NE(t9.find("1.50000000E+000"), std::string::npos);
    // With 0 digits one decimal is still written, so two significant digits are the least a number
    // gets.
    const std::string t0 = writeStl({level}, 0);
    EXPECT_NE(t0.find("vertex 0.0E+000 1.0E+000 1.5E+000\r\n"), std::string::npos);

    // The sign comes straight before the first digit, and -25 is scaled to -2.5 with exponent 1.
    const TReal3DFace neg{-25, 1, 0, 1, 1, 0, -25, 0, 0, 1, 0, 0};
    EXPECT_NE(writeStl({neg}, 4).find("vertex -2.500E+001 1.000E+000 0.000E+000"), std::string::npos);
}

TEST(STLAdd3dFace, ZeroAreaFacetGetsZeroNormal)
{
    // Corners 0 and 1 coincide, as do 2 and 3, so both facets shrink to a line and their cross
    // product has length 0. Dividing by it would give NaN, which is searched for below in both
    // spellings.
    const TReal3DFace strip{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 5, 0}; // a rim strip of width 0
    const std::string t = writeStl({strip}, 4);
    EXPECT_NE(t.find("facet normal 0.000E+000 0.000E+000 0.000E+000"), std::string::npos);
    EXPECT_EQ(t.find("NAN"), std::string::npos);
    EXPECT_EQ(t.find("nan"), std::string::npos);
}

TEST(STLAdd3dFace, SlopedNormalIsUnitLength)
{
    double n[3];
    // The edges (0,-1,1) and (1,-1,0) have the cross product (1,1,1), so each component becomes
    // 1/√3, about 0.577, and the squares add up to 1.
    const double a[3] = {0, 0, 0}, b[3] = {0, -1, 1}, c[3] = {1, -1, 0};
    stlNormal(a, b, c, n);
    EXPECT_DOUBLE_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0);
    EXPECT_GT(n[2], 0);
}

// Without faces only the opening and the closing line remain, the same two that are added to the
// line count in the next test.
TEST(STLAnfang, EmptyRunHasTwoLines)
{
    EXPECT_EQ(writeStl({}, 4), "solid TALVORIN\r\nendsolid Marwen\r\n");
}

TEST(saveRelief, StlFileHasFourteenLinesPerFaceAndPassesTheChecker)
{
    QTemporaryDir dir;
    Bild b(30, 20);
    // The remainder makes the gray jump from high to low in many places, so the relief has steep
    // faces as well as gentle ones.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t((x * x + y * 5) % 256)));
    ReliefOptions o;
    const QString target = dir.filePath(QStringLiteral("relief.stl"));
    const ReliefResult r = saveRelief(ReliefInput{b, 1.5, 0, 255}, o, FileFormat::STL, target, QString());
    // 30 by 20 pixels have 29 * 19 = 551 quads; with 9 further faces the total is 560.
    EXPECT_EQ(r.faces, 29 * 19 + 9);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // Each face is written as two facets of seven lines: facet, outer loop, three vertices,
    // endloop and endfacet. 560 faces give 7840 lines, plus the first and the last.
    EXPECT_EQ(all.count("\r\n"), 14 * r.faces + 2);
    EXPECT_TRUE(all.endsWith("endsolid Marwen\r\n"));
    // -1 means the checker could not be run. The test is then reported as skipped, but only after
    // the checks above have been made.
    const int rc = runChecker("stl_struct.py", target.toStdString());
    if (rc == -1)
        GTEST_SKIP() << "checker not available";
    EXPECT_EQ(rc, 0);
}

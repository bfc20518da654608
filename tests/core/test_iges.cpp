// SPDX-License-Identifier: GPL-3.0-or-later
#include "iges.h"

#include "save.h"
#include "talvorinerror.h"
#include "testhelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Checks the text of IGES files made by IgesWriter down to single columns. Faces go into an
// in-memory output through IgesStart, IgesAdd3dFace and IgesOut, in that order; the text is then
// cut into lines and picked apart by the section letter in column 73, so that records, pointers
// and counts can be compared. Odd paths have a parameterised suite of their own, and the size
// limits are tried with an output that keeps just its length and last line. Some files also go to
// a separate strict checker; where that is not available, the tests concerned are skipped, not
// failed.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void. The break below is needed too: npos + 2 wraps around to 1, and the loop would
        // never end.
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

std::string writeIges(const std::vector<TReal3DFace> &faces, int digits,
                      const std::string &source = "C:\\bild.bmp", const std::string &target = "C:\\out.igs",
                      int unit = 2)
{
    MemoryOutput out;
    IgesWriter w(out);
    // IgesStart is told the number of faces in advance, so it gets exactly the number the loop
    // then adds, and both calls get the same digits. The two time texts are fixed so that the
    // Global record can be compared literally.
    w.IgesStart(source, target, unit, (long long)faces.size(), digits, "20261215.101500", "20261215.101501");
    for (const TReal3DFace &f : faces)
        w.IgesAdd3dFace(f, digits);
    w.IgesOut();
    return out.text();
}

std::vector<std::string> section(const std::vector<std::string> &lines, char letter)
{
    std::vector<std::string> out;
    // Index 72 is column 73, the section letter. A line of any other length is passed over
    // silently, so line lengths need a check of their own, as in the first test.
    for (const std::string &l : lines)
        if (l.size() == 80 && l[72] == letter)
            out.push_back(l);
    return out;
}

// Corners (0,0), (1,0), (0,1), (1,1) as x, y, z triples. The heights 1.5 and 2.25 are exact in
// binary, so no representation error blurs how they are rounded to fewer decimals.
const TReal3DFace kExample{0, 0, 1.5, 1, 0, 1.5, 0, 1, 1.5, 1, 1, 2.25};

} // namespace

TEST(IgesAdd3dFace, WorkedExampleParameterAndDirectoryLines)
{
    const auto lines = linesOf(writeIges({kExample, kExample}, 4));
    for (const std::string &l : lines)
        ASSERT_EQ(l.size(), 80u) << l;

    const auto p = section(lines, 'P');
    ASSERT_EQ(p.size(), 8u);
    // The corner coordinates carry the 4 decimals asked for; the fixed values before and after
    // them do not change with that number. Lines break after a comma, so a number is not split
    // between two lines.
    const char *parameterData[4] = {
        "128,1,1,1,1,0,0,1,0,0,0.0D0,0.0D0,1.0D0,1.0D0,0.0D0,0.0D0,1.0D0,",
        "1.0D0,1.0D0,1.0D0,1.0D0,1.0D0,0.0000D0,0.0000D0,1.5000D0,",
        "1.0000D0,0.0000D0,1.5000D0,0.0000D0,1.0000D0,1.5000D0,1.0000D0,",
        "1.0000D0,2.2500D0,0.0D0,1.0D0,0.0D0,1.0D0;",
    };
    for (int i = 0; i < 4; ++i) {
        std::string expected = parameterData[i];
        expected.resize(64, ' ');
        char tail[20];
        // Columns 65 to 72 name the face's first Directory line, column 73 holds the letter and
        // columns 74 to 80 the running number: 8 + 1 + 7 = 16 characters, which make 80 with the
        // 64 of data.
        std::snprintf(tail, sizeof tail, "%8dP%7d", 1, i + 1);
        EXPECT_EQ(p[std::size_t(i)], expected + tail);
    }
    // the second face points back to Directory line 3
    EXPECT_EQ(p[4].substr(64), "       3P      5");

    // Two Directory lines per face, in fields of 8 columns. The second field of the first line
    // points to the face's first Parameter line, and the fourth field of the second line counts
    // its Parameter lines: the first face starts at 1 and has 4, so the second starts at 5.
    const auto d = section(lines, 'D');
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], "     128       1       0       1       0       0       0       000000000D      1");
    EXPECT_EQ(d[1], "     128       0       8       4       0                               0D      2");
    EXPECT_EQ(d[2], "     128       5       0       1       0       0       0       000000000D      3");
    EXPECT_EQ(d[3], "     128       0       8       4       0                               0D      4");

    const auto s = section(lines, 'S');
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], std::string(72, ' ') + "S      1");
    const auto g = section(lines, 'G');
    std::ostringstream t;
    // Totals of S, G, D and P, each a letter and 7 columns. The six blanks written before the G
    // count fit a one-digit number of Global lines; longer paths in this test would need another
    // padding.
    t << "S      1G" << std::string(6, ' ') << g.size() << "D      4P      8";
    std::string term = t.str();
    term.resize(72, ' ');
    EXPECT_EQ(lines.back(), term + "T      1");
    // sections in order S, G, D, P, T
    std::string order;
    // A letter is added only when it differs from the one before, so a section that came back
    // later would show up twice, as in SGDPDPT.
    for (const std::string &l : lines)
        if (order.empty() || order.back() != l[72])
            order += l[72];
    EXPECT_EQ(order, "SGDPT");
}

TEST(IgesStart, GlobalSectionWrapsAfterDelimiters)
{
    const auto lines = linesOf(writeIges({}, 4));
    const auto g = section(lines, 'G');
    ASSERT_GE(g.size(), 2u);
    std::string record;
    for (std::size_t i = 0; i < g.size(); ++i) {
        // The padding has to go first: back() below must see the last real character, and the
        // joined lines must equal one unbroken record.
        std::string data = g[i].substr(0, 72);
        data.erase(data.find_last_not_of(' ') + 1);
        record += data;
        if (i + 1 < g.size())
            EXPECT_EQ(data.back(), ',') << "short paths: every G line but the last ends after a comma";
        else
            EXPECT_EQ(data.back(), ';');
        char nr[24];
        std::snprintf(nr, sizeof nr, "%7zu", i + 1);
        EXPECT_EQ(g[i].substr(72), std::string("G") + nr);
    }
    // The number before an H is the byte length of the text after it, 11 for the source path here.
    // Whoever changes one of these texts must change its count as well.
    EXPECT_EQ(record, ",,11HC:\\bild.bmp,10HC:\\out.igs,21HTALVORIN Release 1.3g,28HIGES Unit Marwen August "
                      "2015,32,38,6,99,15,12HVedazivuvera,1.0D0,2,2HMM,211,2.11D0,15H20261215.101500,"
                      "2.39573759287792D-7,239.573759287792D0,9HT. Marwen,30HTovin Marwen Kiel "
                      "talvorin.app,11,0,15H20261215.101501;");
    // a file without faces: T counts D and P as 0
    EXPECT_EQ(lines.back().substr(0, 32), "S      1G      " + std::to_string(g.size()) + "D      0P      0");
}

TEST(Umbrechen, LongPathsAndCommasInsidePaths)
{
    // No delimiter at column 36 or later: cut at 72 inside the Hollerith string.
    long long n = 0;
    // 2 + 4 + 100 + 3 = 109 characters. Commas stand in columns 1 and 2 and then not before column
    // 107, so the first line takes 72 characters and the second the other 37; n counts these lines
    // up from 0.
    const std::string longText = ",," + Iges::IGESStr(std::string(100, 'a')) + ",x;";
    const std::string out = Iges::Umbrechen(longText, 'G', 72, n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out.substr(0, 72), longText.substr(0, 72));

    // A comma inside a path is an ordinary character: the line does not end there, and the
    // path is wrapped exactly as one of the same length without the comma.
    n = 0;
    const std::string path =
        "/home/user/" + std::string(40, 'b') + ",c/" + std::string(20, 'x') + "/bild.bmp";
    const std::string rec = ",," + Iges::IGESStr(path) + ",1;";
    const std::string w = Iges::Umbrechen(rec, 'G', 72, n);
    // Two commas, "83H" and 51 bytes of the path come first, so this comma has index 56, column
    // 57: late enough to end the line if it were taken for a delimiter.
    const std::size_t commaPos = rec.find(",c/");
    EXPECT_EQ(w.substr(0, 72), rec.substr(0, 72)) << "no line ends at the comma at column " << commaPos + 1;
    std::string withoutComma = rec;
    // One character for one: the length and the count 83H stay the same, so a difference in the
    // wrapping can come from the comma alone. It can be put back at the same index afterwards
    // because 56 lies within the first line.
    withoutComma[commaPos] = 'x';
    long long m = 0;
    std::string expected = Iges::Umbrechen(withoutComma, 'G', 72, m);
    expected[commaPos] = ',';
    EXPECT_EQ(w, expected);
    EXPECT_EQ(Iges::IGESStr(path).substr(0, 3), "83H");
}

namespace {

// The Global record read back from a file's G lines (columns 1-72, joined) and its first two
// Hollerith strings, taken by their counts.
std::pair<std::string, std::string> pathsFromGlobal(const std::string &file, std::string *record = nullptr)
{
    std::string r;
    // Joined with the padding left on, since blanks at the end of a line could belong to a path
    // that was cut at column 72.
    for (const std::string &l : section(linesOf(file), 'G'))
        r += l.substr(0, 72);
    if (record)
        *record = r;
    // Starts behind the two leading commas, the empty first two parameters.
    std::size_t pos = 2;
    std::string paths[2];
    for (std::string &p : paths) {
        const std::size_t h = r.find('H', pos);
        if (h == std::string::npos)
            return {};
        // std::stoul skips leading blanks, so padding in front of a count does no harm when the
        // line before ended early. From here the count alone decides where the path ends; a comma,
        // a semicolon or an H inside it plays no part.
        const std::size_t n = std::stoul(r.substr(pos, h - pos));
        p = r.substr(h + 1, n);
        pos = h + 1 + n + 1; // past the string and its delimiter
    }
    return {paths[0], paths[1]};
}

} // namespace

namespace {

// Paths that once broke the Global section: a comma or semicolon inside a path ended a G line
// inside the Hollerith string.
struct OddPathCase
{
    const char *name;
    std::string source, target;
    std::string sourceInFile, targetInFile; // empty: as given
};

std::vector<OddPathCase> oddPathCases()
{
    const std::string longText(150, 'l');
    // In CommaWhereALineWouldEnd, ",,31H" takes 5 columns and the letters 30 more, which puts the
    // path's own comma at column 36, the first where a line may end. HAfterDigits holds text that
    // looks like the start of another string, so only the counts can tell them apart. In
    // ControlCharacters each control character, 0x7F included, becomes one blank, which keeps the
    // length.
    return {
        {"Comma", "/home/a,b/bild.bmp", "/home/user/projekte/relief,version 2/relief.igs", {}, {}},
        {"Semicolon",
         "/daten/x;y;z/" + std::string(30, 's') + ".bmp",
         "/tmp/" + std::string(40, 'q') + ";1.igs",
         {},
         {}},
        {"CommaWhereALineWouldEnd",
         std::string(30, 'c') + ",",
         "/" + std::string(34, 'd') + ",e,f,g.igs",
         {},
         {}},
        {"HAfterDigits", "/scans/12H,3H;/bild.bmp", "/out/2H,,1H;.igs", {}, {}},
        {"NonAscii", "/home/jörg/Übersicht,Ä.bmp", "/home/jörg/ß;ö.igs", {}, {}},
        {"LongerThanALine", "/" + longText + ",x.bmp", "/" + longText + ";y/" + longText + ".igs", {}, {}},
        {"ControlCharacters", "/tmp/a\nb.bmp", "/tmp/c\td\r\x7f.igs", "/tmp/a b.bmp", "/tmp/c d  .igs"},
    };
}

// gtest finds this through argument-dependent lookup, so it has to stand in the namespace of
// OddPathCase. A failing case is then shown by its name instead of its raw bytes.
void PrintTo(const OddPathCase &c, std::ostream *os)
{
    *os << c.name;
}

class OddPaths : public testing::TestWithParam<OddPathCase>
{
};

} // namespace

TEST_P(OddPaths, GlobalSectionReadsBackWhole)
{
    // Every path is read back whole by its Hollerith count; control characters do not reach
    // the file.
    const OddPathCase &c = GetParam();
    const std::string text = writeIges({kExample}, 4, c.source, c.target);
    std::string record;
    const auto [source, target] = pathsFromGlobal(text, &record);
    EXPECT_EQ(source, c.sourceInFile.empty() ? c.source : c.sourceInFile) << record;
    EXPECT_EQ(target, c.targetInFile.empty() ? c.target : c.targetInFile) << record;
    // Without the cast to unsigned char, the bytes of a UTF-8 path would be negative where char is
    // signed and would wrongly count as control characters.
    for (char ch : text)
        if ((unsigned char)ch < 0x20) {
            EXPECT_TRUE(ch == '\r' || ch == '\n') << "control character " << int(ch) << " in the file";
        }
}

TEST_P(OddPaths, StrictCheckerAcceptsTheFile)
{
    const QString checker = QStringLiteral(CHECKER_DIR "/iges_struct.py");
    if (!QFile::exists(checker))
        GTEST_SKIP() << "checker not available";
    const OddPathCase &c = GetParam();
    const std::string text = writeIges({kExample}, 4, c.source, c.target);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("odd.igs"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
    f.close();
    QProcess py;
    // The file is closed before the checker starts, so that no text is still waiting in QFile's
    // buffer when it is read. A run of more than 60 seconds fails the test.
    py.start(QStringLiteral("python3"), {checker, file});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QJsonObject report = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    // IGES text is ASCII: the checker reports the bytes of a non-ASCII path, and nothing else.
    const bool ascii = std::all_of(c.source.begin(), c.source.end(), [](char ch) { return ch > 0; }) &&
                       std::all_of(c.target.begin(), c.target.end(), [](char ch) { return ch > 0; });
    if (ascii) {
        EXPECT_TRUE(report.value(QStringLiteral("ok")).toBool())
            << py.exitCode() << " "
            << QJsonDocument(report.value(QStringLiteral("errors")).toArray()).toJson().toStdString();
    } else {
        // The comparison covers the whole list of error kinds: "char" must occur, and a second
        // kind beside it fails the test.
        EXPECT_EQ(report.value(QStringLiteral("error_kinds")).toObject().keys(),
                  QStringList{QStringLiteral("char")})
            << QJsonDocument(report.value(QStringLiteral("errors")).toArray()).toJson().toStdString();
    }
    // Holds for ASCII and non-ASCII paths alike. A comma in a path taken for a delimiter would
    // split one parameter in two and raise the count above 25.
    EXPECT_EQ(report.value(QStringLiteral("global_param_count")).toInt(), 25);
}

INSTANTIATE_TEST_SUITE_P(IgesStart, OddPaths, testing::ValuesIn(oddPathCases()),
                         [](const testing::TestParamInfo<OddPathCase> &param) {
                             // This becomes part of the test's name, so the case names must be
                             // unique and made of letters, digits and underscores, as gtest
                             // requires.
                             return std::string(param.param.name);
                         });

TEST(IGESStr, CountsBytesOfNonAsciiPaths)
{
    const std::string path = "/home/jörg/Übersicht.bmp"; // UTF-8: two bytes for ö and Ü
    EXPECT_EQ(Iges::IGESStr(path), "26H" + path);
    // An empty text becomes an empty field, not "0H".
    EXPECT_EQ(Iges::IGESStr(""), "");
}

TEST(IgesStart, UnitsTable)
{
    struct Case
    {
        int flag;
        const char *name;
    };
    // The flag is written as passed, while the name beside it falls back to INCH for 0, 3 and 12.
    // For 12 the record must contain ",1.0D0,12,4HINCH,211,"; the values on both sides tie the
    // match to the right place in the record.
    const Case cases[] = {{1, "INCH"}, {2, "MM"},   {3, "INCH"}, {0, "INCH"}, {4, "FT"},
                          {5, "MI"},   {6, "M"},    {7, "KM"},   {8, "MIL"},  {9, "UM"},
                          {10, "CM"},  {11, "UIN"}, {12, "INCH"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        const std::string rec = Iges::globalRecord("a", "b", c.flag, "t1", "t2");
        const std::string expected =
            ",1.0D0," + std::to_string(c.flag) + "," + Iges::IGESStr(c.name) + ",211,";
        EXPECT_NE(rec.find(expected), std::string::npos) << rec;
    }
}

TEST(IgesAdd3dFace, DecimalsChangeTheParameterLines)
{
    // n = 0: whole numbers without a point.
    const auto p0 = section(linesOf(writeIges({kExample}, 0)), 'P');
    // The blanks that pad each line stay in the joined text, so a run of numbers searched for
    // below is found only if no short line ends within it.
    std::string parameters;
    for (const auto &l : p0)
        parameters += l.substr(0, 64);
    EXPECT_NE(parameters.find("0D0,0D0,2D0,"), std::string::npos)
        << parameters; // 1.5 -> 2, ties away from zero
    EXPECT_NE(parameters.find(",2D0,0.0D0,1.0D0"), std::string::npos) << parameters; // 2.25 -> 2

    // n = 9 with large values needs more lines; pointers follow.
    const TReal3DFace large{-1234.5, 9876.25, 999.125, 1234.5, 9876.25, 999.125,
                            -1234.5, 1,       999.125, 1234.5, 1,       999.125};
    const auto lines = linesOf(writeIges({large, kExample}, 9));
    const auto p = section(lines, 'P');
    const auto d = section(lines, 'D');
    // Columns 25 to 32 of a face's second Directory line hold its number of Parameter lines,
    // columns 9 to 16 of its first line where they start. The second face must start right after
    // the first one's lines, and both counts together must make up the whole section.
    const int count1 = std::stoi(d[1].substr(24, 8));
    EXPECT_GT(count1, 4);
    EXPECT_EQ(std::stoi(d[2].substr(8, 8)), count1 + 1);
    EXPECT_EQ(int(p.size()), count1 + std::stoi(d[3].substr(24, 8)));
}

TEST(IgesStart, RefusesMoreFacesThanTheFormatCanNumber)
{
    MemoryOutput out;
    IgesWriter w(out);
    const long long tooMany = Iges::maxFaces(4) + 1;
    try {
        w.IgesStart("a.bmp", "/tmp/b.igs", 2, tooMany, 4, "t", "t");
        FAIL() << "expected a refusal";
    } catch (const TalvorinError &e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("/tmp/b.igs"), std::string::npos);
        // The refusal has to be of use to the reader: it names the target file, the limit for the
        // chosen decimals and another format to turn to.
        EXPECT_NE(msg.find(std::to_string(Iges::maxFaces(4))), std::string::npos) << msg;
        EXPECT_NE(msg.find("STL"), std::string::npos);
    }
    EXPECT_TRUE(out.text().empty()) << "nothing is written before the refusal";
    // More decimals make longer numbers, which can raise the lines per face but not lower them, so
    // the limit must not grow with the digits. The bound 9,999,999 / 3 = 3,333,333 rests on
    // 7-digit line numbers and at least three Parameter lines per face.
    EXPECT_GE(Iges::maxFaces(0), Iges::maxFaces(9));
    EXPECT_LE(Iges::maxFaces(0), 9'999'999 / 3);
}

TEST(saveRelief, IgesFilePassesTheStrictChecker)
{
    QTemporaryDir dir;
    Bild b(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t((x * 7 + y * 3) % 256)));
    ReliefOptions o;
    o.optimise = true;
    const QString target = dir.filePath(QStringLiteral("relief.igs"));
    const ReliefResult r = saveRelief(ReliefInput{b, 40.0 / 30.0, 0, 255}, o, FileFormat::IGES, target,
                                      dir.filePath(QStringLiteral("b.bmp")));
    // 39 x 29 = 1131 squares between the pixels, plus 9 more faces, make 1140. The full number is
    // expected although Optimisation is on: neighbouring grays differ by 7 across and by 3 down,
    // modulo 256, so no square is level.
    EXPECT_EQ(r.faces, 39 * 29 + 9);
    const int rc = runChecker("iges_struct.py", target.toStdString());
    if (rc == -1)
        GTEST_SKIP() << "checker not available";
    EXPECT_EQ(rc, 0);
}

namespace {

// Keeps no bytes: counts them and remembers the last line, so files of a gigabyte can be
// checked without a gigabyte of memory.
class CountingOutput : public Output
{
public:
    void writeAt(std::uint64_t position, const char *data, std::size_t size) override
    {
        // Writes carry a position and may land before the end, so the size is the furthest end
        // reached and not the sum of the lengths.
        fileSize = std::max(fileSize, position + size);
        // Only a write that reaches the current end can hold the last line, and 82 bytes are one
        // line of 80 with its CR LF. A shorter write at the end leaves lastLine as it was.
        if (position + size == fileSize && size >= 82)
            lastLine.assign(data + size - 82, 80);
    }
    std::uint64_t fileSize = 0;
    std::string lastLine;
};

} // namespace

TEST(IgesWriter, TheLargestFileThatFitsAndTheFirstThatDoesNot)
{
    // Faces whose twelve coordinates read 0 take the fewest Parameter lines; exactly as many of
    // them as the format can number make a complete file whose counts fill the 7 columns.
    const int digits = 4;
    // With 4 decimals a 0 is as wide as the numbers of the worked example, so a face takes 4
    // Parameter lines. The 7-digit line numbers then leave room for 9,999,999 / 4 = 2,499,999
    // faces at most.
    const long long n = Iges::maxFaces(digits);
    const TReal3DFace null{};
    CountingOutput out;
    IgesWriter w(out);
    w.IgesStart("a.bmp", "b.igs", 2, n, digits, "t1", "t2");
    for (long long i = 0; i < n; ++i)
        w.IgesAdd3dFace(null, digits);
    w.IgesOut();
    // No blanks are expected between the D and the number, so this also demands that 2 * n fill
    // all 7 columns.
    EXPECT_EQ(out.lastLine.substr(16, 8), "D" + std::to_string(2 * n));
    EXPECT_EQ(out.fileSize % 82, 0u);
    const long long lineCount = (long long)(out.fileSize / 82);
    const long long p = std::stoll(out.lastLine.substr(25, 7));
    EXPECT_LE(p, 9'999'999);
    // One Start line, the Global lines counted behind the G at index 8, two Directory lines per
    // face, the Parameter lines and one Terminate line must add up to the lines really written.
    EXPECT_EQ(lineCount, 1 + std::stoll(out.lastLine.substr(9, 7)) + 2 * n + p + 1);

    // One face more is refused before anything is written.
    CountingOutput refused;
    IgesWriter w2(refused);
    EXPECT_THROW(w2.IgesStart("a.bmp", "b.igs", 2, n + 1, digits, "t1", "t2"), TalvorinError);
    EXPECT_EQ(refused.fileSize, 0u);

    // Faces with longer numbers need more lines than the early check assumes: the writer stops
    // with the same clear refusal as soon as the Parameter section would overflow.
    CountingOutput longFaces;
    IgesWriter w3(longFaces);
    // IgesStart knows the number of faces but not their coordinates, so the n that fitted for
    // zeros is accepted here too and the overflow can show only while faces are added.
    w3.IgesStart("a.bmp", "b.igs", 2, n, digits, "t1", "t2");
    const TReal3DFace large{-1234.5678, -1234.5678, -1234.5678, -1234.5678, -1234.5678, -1234.5678,
                            -1234.5678, -1234.5678, -1234.5678, -1234.5678, -1234.5678, -1234.5678};
    try {
        // The exception is expected to leave this loop; FAIL is reached only if all n faces were
        // taken.
        for (long long i = 0; i < n; ++i)
            w3.IgesAdd3dFace(large, digits);
        FAIL() << "no refusal";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find(
                      "Turn on Optimisation or the adaptive mesh, use a smaller image, or save as "
                      "IGES surface, STEP or STL."),
                  std::string::npos)
            << e.what();
    }
}

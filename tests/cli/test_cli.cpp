// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the converter binary as a user would and checks exit codes, messages and files.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "clirun.h"
#include "testfiles.h"
#include "testimages.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// EXAMPLES_DIR must expand to a string literal, because it is joined to the file name at compile
// time. The sample is 240 x 120 pixels, so its full grid has 239 x 119 = 28441 quads. That number,
// its double 56882 and the gray limits 40 and 255 are written out in the tests below, so another
// image here means working them out again.
const QString kSample = QStringLiteral(EXAMPLES_DIR "/relief.bmp");

} // namespace

// Three runs on one image: the first two take their format from the extension, the third from the
// option. The checks cover both the status line and the first bytes of the file, since a run could
// report one format and write another.
TEST(Cli, ConvertsTheSampleToBothFormats)
{
    QTemporaryDir dir;
    const QString igs = dir.filePath(QStringLiteral("r.igs"));
    const CliRun a = cli({kSample, QStringLiteral("-o"), igs, QStringLiteral("--optimise")});
    EXPECT_EQ(a.code, 0) << a.err.toStdString();
    EXPECT_TRUE(a.out.startsWith(QStringLiteral("IGES File ") + igs + QStringLiteral(" saved with ")))
        << a.out.toStdString();
    // The figure compared with is the bare quad grid, 28441, without the faces of the enclosing
    // cube.
    EXPECT_TRUE(a.out.contains(QStringLiteral(" of 28441 not opt. surfaces = "))) << a.out.toStdString();
    // IGES stores a string as its length, the letter H and the characters, so "/a/r.bmp" becomes
    // 8H/a/r.bmp. The length is taken from the UTF-8 bytes rather than from the QString, because
    // the two differ as soon as the path holds a character outside ASCII.
    const QByteArray iges = readFile(igs);
    EXPECT_TRUE(iges.contains(QStringLiteral("%1H%2").arg(kSample.toUtf8().size()).arg(kSample).toUtf8()))
        << "the IGES header names the image by its full path";

    const QString stl = dir.filePath(QStringLiteral("r.stl"));
    const CliRun b = cli({kSample, QStringLiteral("-o"), stl});
    EXPECT_EQ(b.code, 0) << b.err.toStdString();
    // STL holds triangles, two for each face, although the line calls them surfaces. The 13 are
    // the cube's faces: nine for plate, walls and rim, and four inner walls, which the relief walk
    // adds when the image border holds the gray level at the far end of the depth range. The total
    // is 2 * 28454 = 56908.
    EXPECT_EQ(b.out.trimmed(),
              QStringLiteral("STL File %1 saved with %2 surfaces").arg(stl).arg(2 * (28441 + 13)));
    EXPECT_TRUE(readFile(stl).startsWith("solid TALVORIN\r\n"));

    // --format overrides the extension
    const QString other = dir.filePath(QStringLiteral("r.txt"));
    EXPECT_EQ(
        cli({kSample, QStringLiteral("-o"), other, QStringLiteral("--format"), QStringLiteral("stl")}).code,
        0);
    EXPECT_TRUE(readFile(other).startsWith("solid TALVORIN"));
}

// Exit code 2 stands for a command line that cannot be used, 1 for a run that was understood but
// failed on its files. The table keeps the two apart: a missing option or an unreadable number
// gives 2, a missing image or folder gives 1.
TEST(Cli, ReportsErrorsWithCodesAndMessages)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QStringList args;
        int code;
        QString message;
    };
    const QString out = dir.filePath(QStringLiteral("o.stl"));
    const Case cases[] = {
        {"no arguments", {}, 2, QStringLiteral("error: No image given")},
        {"no output", {kSample}, 2, QStringLiteral("error: No output file given")},
        {"bad number",
         {kSample, QStringLiteral("-o"), out, QStringLiteral("--width"), QStringLiteral("abc")},
         2,
         QStringLiteral("Invalid width specified: \"abc\"")},
        {"bad unit",
         {kSample, QStringLiteral("-o"), out, QStringLiteral("--unit"), QStringLiteral("ft")},
         2,
         QStringLiteral("Invalid unit specified: \"ft\"")},
        {"missing image",
         {dir.filePath(QStringLiteral("none.bmp")), QStringLiteral("-o"), out},
         1,
         QStringLiteral("error: ")},
        {"missing folder",
         {kSample, QStringLiteral("-o"), dir.filePath(QStringLiteral("no/o.stl"))},
         1,
         QStringLiteral("does not exist")},
    };
    // The message is looked for anywhere in standard error, so a table entry needs to hold just
    // the telling part of the text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

// A number outside its range is no error: the nearest limit is used, a warning names it, and the
// exit code stays 0. Text that is no number at all ends with code 2 instead.
TEST(Cli, ClampsOutOfRangeValuesWithAWarning)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("o.igs"));
    const CliRun r = cli({kSample, QStringLiteral("-o"), out, QStringLiteral("--width"),
                          QStringLiteral("20000"), QStringLiteral("--decimals"), QStringLiteral("12")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("warning: width 20000 is outside 0.01 to 10000; using 10000")))
        << r.err.toStdString();
    // The nine digits after the point in the file show that 12 decimals were really cut to 9, not
    // just reported so. D0 is the exponent mark of a double precision number in IGES.
    EXPECT_TRUE(r.err.contains(QStringLiteral("warning: decimals 12")));
    // 10000 wide at 9 decimals: the right edge is written as 10000.000000000
    EXPECT_TRUE(readFile(out).contains("10000.000000000D0"));
}

TEST(Cli, InfoPrintsTheFiguresAndWritesNothing)
{
    const CliRun r = cli({kSample, QStringLiteral("--info")});
    EXPECT_EQ(r.code, 0);
    // The strings include the padding between label and value, so a change to the column layout
    // breaks them too. The 3D size follows from the image's proportions: 240 / 120 = 2, so a width
    // of 50 gives a height of 25.
    for (const char *line : {"Size:              240 x 120 px", "Squares (unopt.):  28441",
                             "Min Z (gray):      40", "Max Z (gray):      255",
                             "Type:              Grayscale", "3D size:           50.00 x 25.00 x 2.00 mm"})
        EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line << "\n" << r.out.toStdString();
}

// Help that was asked for is a success: it goes to standard output with code 0, unlike a run
// without arguments, which ends with code 2.
TEST(Cli, HelpDocumentsTheLimits)
{
    const CliRun r = cli({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("16384"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("--optimise")));
}

// --max-error: the adaptive mesh, its status line, and a refusal of a value that is no number.
TEST(Cli, MaxErrorWritesTheAdaptiveMesh)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("a.stl"));
    EXPECT_TRUE(cli({QStringLiteral("--help")}).out.contains(QStringLiteral("--max-error VALUE")));
    const CliRun r = cli({kSample, QStringLiteral("-o"), out, QStringLiteral("--binary"),
                          QStringLiteral("--max-error"), QStringLiteral("0.05")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The full grid counts two triangles a quad, 2 * 28441 = 56882, again without the cube. The
    // path in the middle is skipped by the wildcard, and the one captured group is the triangle
    // count, which the checks below compare with the file.
    const QRegularExpression re(
        QStringLiteral("STL binary File .* saved with (\\d+) triangles of 56882 for the full grid = "
                       "[0-9.]+ % reduction"));
    const QRegularExpressionMatch m = re.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    const long long triangles = m.captured(1).toLongLong();
    // The bound is loose on purpose of the comparison: fewer than 28441 triangles must remain, so
    // the test holds when the mesher's exact result shifts a little.
    EXPECT_LT(triangles, 56882 / 2);
    // A binary STL is an 80-byte header, a 4-byte count and 50 bytes a triangle, so 1000 triangles
    // take 50084 bytes. The size thus proves that the number in the status line is the number of
    // triangles in the file.
    EXPECT_EQ(QFileInfo(out).size(), 84 + 50 * triangles);
    const CliRun bad =
        cli({kSample, QStringLiteral("-o"), out, QStringLiteral("--max-error"), QStringLiteral("x")});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("Invalid max error specified: \"x\"")))
        << bad.err.toStdString();
}

// One unreadable image must not stop the batch: the two good ones are still converted, the bad one
// is named in standard error, and the exit code 1 tells a script that something failed.
TEST(Cli, BatchWritesEachImageIntoTheFolder)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.bmp"));
    {
        // The content has the two letters a BMP starts with but no usable header after them, so it
        // has to be refused on reading and not by its name. The inner block closes the file, which
        // flushes it to disk before the converter opens it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BM nonsense");
    }
    // The copy needs a base name of its own, because a batch names each output after its image.
    QFile::copy(kSample, dir.filePath(QStringLiteral("second.bmp")));
    const QString outFolder = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outFolder));
    const CliRun r =
        cli({kSample, dir.filePath(QStringLiteral("second.bmp")), broken, QStringLiteral("-O"), outFolder,
             QStringLiteral("--format"), QStringLiteral("stlb"), QStringLiteral("--solid")});
    EXPECT_EQ(r.code, 1) << "one image failed";
    EXPECT_TRUE(r.err.contains(QStringLiteral("broken.bmp"))) << r.err.toStdString();
    EXPECT_EQ(r.out.count(QStringLiteral("STL binary File ")), 2) << r.out.toStdString();
    // The stlb format still gets the extension .stl. Its header does not begin with the word
    // solid, by which many readers recognise an ASCII STL.
    EXPECT_TRUE(readFile(outFolder + QStringLiteral("/relief.stl")).startsWith("TALVORIN binary STL"));
    EXPECT_TRUE(QFile::exists(outFolder + QStringLiteral("/second.stl")));
    EXPECT_FALSE(QFile::exists(outFolder + QStringLiteral("/broken.stl")));
}

// The image has more gray levels than 8 bits can hold, so any reduction to 256 levels on the way
// would show in the figures that --info prints.
TEST(Cli, SixteenBitPngKeepsItsLevels)
{
    QTemporaryDir dir;
    QImage img(64, 48, QImage::Format_Grayscale16);
    // Every pixel gets a level of its own: x + 64 * y runs from 0 to 3071, so there are 64 * 48 =
    // 3072 levels, and the highest is 20000 + 5 * 3071 = 35355. That still fits the 16 bits of a
    // sample, so nothing wraps round.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<quint16 *>(img.scanLine(y))[x] = quint16(20000 + 5 * (x + 64 * y));
    const QString png = dir.filePath(QStringLiteral("h.png"));
    ASSERT_TRUE(img.save(png));
    const CliRun r = cli({png, QStringLiteral("--info")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Gray levels:       3072"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Max Z (gray):      35355"))) << r.out.toStdString();
    // The solid has a separate overload for 16-bit input, so this run takes a path that the 8-bit
    // sample does not reach.
    const CliRun s =
        cli({png, QStringLiteral("-o"), dir.filePath(QStringLiteral("h.stl")), QStringLiteral("--solid")});
    EXPECT_EQ(s.code, 0) << s.err.toStdString();
}

TEST(Cli, AdmeshFindsNothingToRepairInASolid)
{
    // admesh is an outside program that repairs STL meshes and counts what it had to change.
    // Without it there is nothing to measure, so the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("admesh")).isEmpty())
        GTEST_SKIP() << "admesh is not installed";
    QTemporaryDir dir;
    // Each list is added to a --solid run and leads through different code. Without a cube there
    // is no rim, so the walls go straight down from the relief's outline. With --optimise, level
    // runs are merged, and a run whose neighbours need corners inside it is split into triangles
    // so that no edge is left unmatched.
    for (const QStringList &extra :
         {QStringList{}, QStringList{QStringLiteral("--optimise"), QStringLiteral("--no-cube")},
          QStringList{QStringLiteral("--embossed"), QStringLiteral("--ignore-white")},
          QStringList{QStringLiteral("--max-error"), QStringLiteral("0.05")},
          QStringList{QStringLiteral("--max-error"), QStringLiteral("0"), QStringLiteral("--ignore-white"),
                      QStringLiteral("--no-cube")},
          // Binary STL keeps every bit of a coordinate, the sign of a zero included.
          QStringList{QStringLiteral("--binary"), QStringLiteral("--no-cube")},
          QStringList{QStringLiteral("--binary"), QStringLiteral("--lithophane"), QStringLiteral("--frame"),
                      QStringLiteral("3")},
          QStringList{QStringLiteral("--lithophane"), QStringLiteral("--thickness-map"),
                      QStringLiteral("light"), QStringLiteral("--max-error"), QStringLiteral("0.05")}}) {
        SCOPED_TRACE(extra.join(QLatin1Char(' ')).toStdString());
        const QString stl = dir.filePath(QStringLiteral("s.stl"));
        ASSERT_EQ(
            cli(QStringList{kSample, QStringLiteral("-o"), stl, QStringLiteral("--solid")} + extra).code, 0);
        QProcess admesh;
        admesh.start(QStringLiteral("admesh"), {stl});
        // Two minutes are given because the default wait of QProcess is 30 seconds, which a large
        // mesh on a slow machine could exceed.
        ASSERT_TRUE(admesh.waitForFinished(120000));
        const QString report = QString::fromLocal8Bit(admesh.readAllStandardOutput());
        for (const char *field : {"Edges fixed", "Facets removed", "Facets added", "Facets reversed",
                                  "Backwards edges", "Degenerate facets"}) {
            // The pattern allows any spacing around the colon, as the report pads its labels into
            // columns. A missing field fails the test at once, so a changed report format cannot
            // pass as zero repairs.
            const QRegularExpression re(QLatin1String(field) + QStringLiteral("\\s*:\\s*(\\d+)"));
            const QRegularExpressionMatch m = re.match(report);
            ASSERT_TRUE(m.hasMatch()) << field << "\n" << report.toStdString();
            EXPECT_EQ(m.captured(1), QStringLiteral("0")) << field;
        }
        // The word boundary after the 1 keeps 10 or 12 parts from matching. More than one part
        // would mean that pieces of the mesh are not joined to the rest.
        EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("Number of parts\\s*:\\s*1\\b"))));
    }
}

/// The lithophane's options: refused without --lithophane, bad values named before any file is
/// opened, options it does not use named in a warning.
TEST(Cli, LithophaneOptions)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath(QStringLiteral("l.stl"));
    // An option that makes no sense without --lithophane is a usage error, code 2, not a warning:
    // the user evidently expected another kind of part.
    const CliRun alone =
        cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--frame"), QStringLiteral("2")});
    EXPECT_EQ(alone.code, 2);
    EXPECT_TRUE(alone.err.contains(QStringLiteral("--frame applies to --lithophane only")))
        << alone.err.toStdString();
    // Here each value is valid by itself and just the pair is impossible: 4 against the default
    // maximum of 3. That is found after the command line has been read, hence code 1 and not 2.
    const CliRun thin = cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--lithophane"),
                             QStringLiteral("--min-thickness"), QStringLiteral("4")});
    EXPECT_EQ(thin.code, 1);
    EXPECT_TRUE(thin.err.contains(
        QStringLiteral("The minimum thickness 4 must be less than the maximum thickness 3.")))
        << thin.err.toStdString();
    const CliRun map = cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--lithophane"),
                            QStringLiteral("--thickness-map"), QStringLiteral("log")});
    EXPECT_EQ(map.code, 2);
    // The three refused runs above share this target, so its absence here covers all of them. The
    // check has to stay ahead of the next run, which does write the file.
    EXPECT_FALSE(QFileInfo::exists(stl));
    const CliRun ok =
        cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--lithophane"), QStringLiteral("--no-cube"),
             QStringLiteral("--unit"), QStringLiteral("inch"), QStringLiteral("--width"), QStringLiteral("4"),
             QStringLiteral("--frame"), QStringLiteral("0.1")});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.err.contains(QStringLiteral("warning: --no-cube is not used with --lithophane")));
    // In inches the default thicknesses are 0.8 mm and 3 mm still: the frame is 3 mm thick.
    const QByteArray text = readFile(stl);
    // Starting from plus and minus infinity lets the first vertex set both limits. Had no vertex
    // been found, the difference would be infinite and the comparison below would fail.
    double zMin = HUGE_VAL, zMax = -HUGE_VAL;
    for (const QByteArray &line : text.split('\n')) {
        // simplified() removes the indentation and the carriage return at the line's end, so a
        // corner splits into exactly four fields: the word vertex, X, Y and Z.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() == 4 && f[0] == "vertex") {
            zMin = std::min(zMin, f[3].toDouble());
            zMax = std::max(zMax, f[3].toDouble());
        }
    }
    // The file's numbers are in inches, so the factor 25.4 turns them back: 3 mm is written as
    // about 0.11811. The tolerance takes up the rounding of the written decimals.
    EXPECT_NEAR((zMax - zMin) * 25.4, 3.0, 1e-3);

    // The backlit picture beside the part: a PNG of the picture with its frame.
    const QString png = dir.filePath(QStringLiteral("lit.png"));
    const CliRun lit =
        cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--lithophane"), QStringLiteral("--frame"),
             QStringLiteral("1"), QStringLiteral("--backlit"), png});
    EXPECT_EQ(lit.code, 0) << lit.err.toStdString();
    const QImage picture(png);
    EXPECT_GT(picture.width(), QImage(kSample).width());    // the frame around it
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black)); // the frame lets no light through
    const CliRun backlitAlone = cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--backlit"), png});
    EXPECT_EQ(backlitAlone.code, 2);

    // The curved shapes: a mesh format takes them and the status line gives the radius; the
    // surface formats refuse them, naming the mesh formats, and write nothing.
    const CliRun shape = cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--lithophane"),
                              QStringLiteral("--shape"), QStringLiteral("cone")});
    EXPECT_EQ(shape.code, 2);
    // The width becomes the circumference of the smooth side, so the radius is 100 / (2 * pi) =
    // 15.915. By default the relief faces outwards, which leaves the smooth side inside.
    const CliRun ring =
        cli({kSample, QStringLiteral("-o"), stl, QStringLiteral("--lithophane"), QStringLiteral("--shape"),
             QStringLiteral("cylinder"), QStringLiteral("--width"), QStringLiteral("100")});
    EXPECT_EQ(ring.code, 0) << ring.err.toStdString();
    EXPECT_TRUE(ring.out.contains(QStringLiteral("cylinder, radius 15.915 mm on the smooth side (inside)")))
        << ring.out.toStdString();
    const QString step = dir.filePath(QStringLiteral("l.step"));
    const CliRun cad = cli({kSample, QStringLiteral("-o"), step, QStringLiteral("--lithophane"),
                            QStringLiteral("--shape"), QStringLiteral("arc")});
    EXPECT_EQ(cad.code, 1);
    EXPECT_TRUE(cad.err.contains(QStringLiteral("a curved lithophane is made of triangles. Save it as STL, "
                                                "binary STL or 3MF")))
        << cad.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(step));
    // Putting the relief inside swaps the sides, so the radius now belongs to the outer face. The
    // radius itself is left out of the check; the side it refers to is what matters here.
    const CliRun info =
        cli({kSample, QStringLiteral("--info"), QStringLiteral("--lithophane"), QStringLiteral("--shape"),
             QStringLiteral("arc"), QStringLiteral("--angle"), QStringLiteral("90"),
             QStringLiteral("--relief-side"), QStringLiteral("inside")});
    EXPECT_EQ(info.code, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Lithophane:        arc, radius ")) &&
                info.out.contains(QStringLiteral("on the smooth side (outside)")))
        << info.out.toStdString();
}

// Both images have the base name x, so both would become x.stl in the one output folder. One is
// converted, the other is refused and reported, and the exit code is 1, so no result is silently
// replaced by another.
TEST(Cli, BatchRefusesTwoImagesForOneTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("b"))));
    const QString a = dir.filePath(QStringLiteral("a/x.bmp")), b = dir.filePath(QStringLiteral("b/x.bmp"));
    QFile::copy(kSample, a);
    QFile::copy(kSample, b);
    const CliRun r =
        cli({a, b, QStringLiteral("-O"), dir.path(), QStringLiteral("--format"), QStringLiteral("stlb")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.count(QStringLiteral("STL binary File ")), 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("not converted"))) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("x.stl"))));
}

TEST(Cli, WritesThreeMfForTheExtensionTheFormatAndBatches)
{
    QTemporaryDir dir;
    // By extension, the solid: no warning.
    const QString mf = dir.filePath(QStringLiteral("r.3mf"));
    const CliRun a = cli({kSample, QStringLiteral("-o"), mf, QStringLiteral("--solid")});
    EXPECT_EQ(a.code, 0) << a.err.toStdString();
    EXPECT_TRUE(a.err.isEmpty()) << a.err.toStdString();
    // The pattern is anchored at both ends, so an extra line in the output fails the test. The
    // path is escaped because its dots would otherwise match any character.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^3MF File %1 saved with \\d+ triangles\\n$").arg(QRegularExpression::escape(mf)))
            .match(a.out)
            .hasMatch())
        << a.out.toStdString();
    // A 3MF file is a ZIP package, and these four bytes open the first entry of a ZIP.
    EXPECT_TRUE(readFile(mf).startsWith("PK\x03\x04"));

    // By --format, the plain relief: an open surface, which a 3MF cannot hold. Refused with the
    // advice, before anything is read; an existing file stays, and a batch writes nothing.
    const QString other = dir.filePath(QStringLiteral("r.bin"));
    writeFile(other, "kept");
    const CliRun b =
        cli({kSample, QStringLiteral("-o"), other, QStringLiteral("--format"), QStringLiteral("3mf")});
    EXPECT_EQ(b.code, 2) << b.err.toStdString();
    EXPECT_TRUE(b.err.contains(QStringLiteral("3MF holds closed solids"))) << b.err.toStdString();
    EXPECT_TRUE(b.err.contains(QStringLiteral("--solid"))) << b.err.toStdString();
    EXPECT_EQ(readFile(other), QByteArray("kept"));
    const QString refusedFolder = dir.filePath(QStringLiteral("refused"));
    ASSERT_TRUE(QDir().mkpath(refusedFolder));
    const CliRun e = cli(
        {kSample, QStringLiteral("-O"), refusedFolder, QStringLiteral("--format"), QStringLiteral("3mf")});
    EXPECT_EQ(e.code, 2) << e.err.toStdString();
    EXPECT_TRUE(QDir(refusedFolder).isEmpty());

    // A batch names its files .3mf.
    const QString outFolder = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outFolder));
    const CliRun c = cli({kSample, QStringLiteral("-O"), outFolder, QStringLiteral("--format"),
                          QStringLiteral("3mf"), QStringLiteral("--solid")});
    EXPECT_EQ(c.code, 0) << c.err.toStdString();
    // The two files were written at different times and under different names, so they can be
    // equal only if neither the clock nor the output name finds its way into the bytes. A time
    // stamp in the ZIP entries would break this.
    EXPECT_EQ(readFile(outFolder + QStringLiteral("/relief.3mf")), readFile(mf))
        << "the same image and options give the same bytes";

    // Binary applies to STL only.
    const CliRun d = cli({kSample, QStringLiteral("-o"), mf, QStringLiteral("--binary")});
    EXPECT_EQ(d.code, 2);
    EXPECT_TRUE(d.err.contains(QStringLiteral("--binary applies to STL only"))) << d.err.toStdString();
}

namespace {

// A 2048 x 2048 gray picture with smooth variation: its STL takes seconds to write, long enough
// to interrupt the run in the middle.
QString largeImage(const QTemporaryDir &dir)
{
    // The image gets a folder of its own, so that the output folder can later be listed and
    // compared with the exact files expected in it.
    const QString path = dir.filePath(QStringLiteral("in/large.bmp"));
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    QImage img(2048, 2048, QImage::Format_Grayscale8);
    // Neighbours differ by 3 across and 5 down, except where the remainder starts again: at y = 0,
    // x = 83 gives 249 and x = 84 gives 1. The grid has 2047 * 2047 = 4190209 quads, which is what
    // keeps the run busy.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.scanLine(y)[x] = uchar((x * 3 + y * 5) % 251);
    EXPECT_TRUE(img.save(path, "BMP"));
    return path;
}

// Waits until the process has a file in `folder` open for writing, that is, until the run has
// started to write its output.
bool writesInto(QProcess &p, const QString &folder)
{
    if (!p.waitForStarted(60000))
        return false;
    // Linux lists a process's open files here as symbolic links, which makes the output visible
    // even while it has no name in its folder.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        // The System filter is needed because a link whose target has no name in the file system
        // counts as broken, and a listing of plain files leaves it out. The comparison uses the
        // folder, since the temporary name is unknown, and the slash keeps a folder such as out2
        // from matching out.
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::System | QDir::Files))
            if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/')))
                return true;
        QThread::usleep(500);
    }
    return false;
}

} // namespace

TEST(Cli, SignalsEndTheRunAndLeaveNothing)
{
    // Ctrl-C, a closed terminal, SIGQUIT and SIGTERM all end the run at the next row: the
    // temporary file is removed, the old file stays, and the exit code names the signal.
    QTemporaryDir dir;
    const QString image = largeImage(dir);
    const QString outFolder = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outFolder));
    const QString target = outFolder + QStringLiteral("/o.stl");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous");
    f.close();
    // The codes follow the shell's custom of 128 plus the signal's number: SIGINT is 2, SIGHUP 1,
    // SIGQUIT 3 and SIGTERM 15. The rounds can share one target because each must leave the old
    // file as it was.
    for (const auto &[signal, code] :
         {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}}) {
        SCOPED_TRACE(signal);
        QProcess p;
        p.start(QStringLiteral(CLI_BINARY), {image, QStringLiteral("-o"), target});
        // The signal must arrive while output is being written. Sent earlier, it could end the run
        // before there is a temporary file to remove, and the checks below would prove nothing.
        ASSERT_TRUE(writesInto(p, outFolder)) << "the run never started writing";
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(120000));
        // A process ended by the signal itself counts as a crash, so a normal exit shows that the
        // signal was handled and the code was returned by the program.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), code);
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("interrupted")));
        EXPECT_EQ(readFile(target), "previous");
        EXPECT_EQ(filesIn(outFolder), QStringList{QStringLiteral("o.stl")});
    }
}

TEST(Cli, KilledRunLeavesNoTemporaryFile)
{
    // SIGKILL cannot be handled: only a file that has no name until it is complete leaves
    // nothing behind. That is the Linux back end, on file systems with O_TMPFILE.
#ifndef TALVORIN_DIRECT_IO
    GTEST_SKIP() << "the portable back end names its temporary file";
#else
    QTemporaryDir dir;
    const QString image = largeImage(dir);
    const QString outFolder = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outFolder));
    // O_TMPFILE is opened on the folder, not on a file name, and support depends on the file
    // system. The probe therefore uses the very folder the run will write to, and its nameless
    // file is gone once the descriptor is closed.
    const int probe = ::open(outFolder.toLocal8Bit().constData(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0)
        GTEST_SKIP() << "this file system has no O_TMPFILE";
    ::close(probe);
    const QString target = outFolder + QStringLiteral("/o.stl");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous");
    f.close();
    QProcess p;
    p.start(QStringLiteral(CLI_BINARY), {image, QStringLiteral("-o"), target});
    ASSERT_TRUE(writesInto(p, outFolder));
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(120000));
    // Unlike the signals handled above, this one must show as a crash. Were it a normal exit, the
    // run would have finished before the kill, and the empty folder would say nothing about
    // cleaning up.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(readFile(target), "previous");
    EXPECT_EQ(filesIn(outFolder), QStringList{QStringLiteral("o.stl")});
#endif
}

TEST(Cli, FileSizeLimitGivesTheFullDiskMessage)
{
    // Under `ulimit -f` a write past the limit would end the process with SIGXFSZ; it must
    // fail like a full disk instead: a clear message, the old file intact, nothing left.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("o.stl"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous");
    f.close();
    QProcess p;
    p.setChildProcessModifier([] {
        // The limit is 1048576 bytes, far below the ASCII STL of 56908 triangles, so the write is
        // bound to hit it. The function runs in the child before the converter is started, so the
        // test process keeps its own limits.
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(CLI_BINARY), {kSample, QStringLiteral("-o"), target});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Death by SIGXFSZ would count as a crash here, so this line separates a failed write that was
    // handled from a process that was ended.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(
        QStringLiteral("error: Cannot save \"%1\": writing failed (the disk is full).").arg(target)))
        << err.toStdString();
    EXPECT_EQ(readFile(target), "previous");
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("o.stl")});
}

TEST(Cli, RefusesToOverwriteItsImage)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("x.bmp"));
    ASSERT_TRUE(QFile::copy(kSample, image));
    // On Unix this makes a symbolic link, a second path to the same image. Comparing path texts
    // would miss it; the target has to be recognised as the same file.
    ASSERT_TRUE(QFile::link(image, dir.filePath(QStringLiteral("link.bmp"))));
    const QByteArray before = readFile(image);
    for (const QString &target : {image, dir.filePath(QStringLiteral("link.bmp"))}) {
        SCOPED_TRACE(target.toStdString());
        // The format is given outright because the target ends in .bmp, so the refusal has to come
        // from the target being the image.
        const CliRun r =
            cli({image, QStringLiteral("-o"), target, QStringLiteral("--format"), QStringLiteral("stl")});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("it is the image being converted"))) << r.err.toStdString();
        EXPECT_EQ(readFile(image), before);
    }
}

TEST(Cli, ClampsDecimalsBeyondAnyInteger)
{
    struct Case
    {
        const char *text;
        int used;
    };
    // The first value is one above the largest 32-bit integer, the second is beyond 64 bits as
    // well, and the third is one below the smallest 32-bit integer. The size alone must not turn
    // them into usage errors, and the sign must survive, since it decides between the limits 9 and
    // 0.
    for (const Case &c :
         {Case{"2147483648", 9}, Case{"99999999999999999999999", 9}, Case{"-2147483649", 0}}) {
        SCOPED_TRACE(c.text);
        const CliRun r =
            cli({kSample, QStringLiteral("--info"), QStringLiteral("--decimals"), QLatin1String(c.text)});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // The warning repeats the number as it was typed; a value that had wrapped round on
        // conversion would not match.
        EXPECT_TRUE(r.err.contains(QStringLiteral("warning: decimals %1 is outside 0 to 9; using %2")
                                       .arg(QLatin1String(c.text))
                                       .arg(c.used)))
            << r.err.toStdString();
    }
    EXPECT_EQ(
        cli({kSample, QStringLiteral("--info"), QStringLiteral("--decimals"), QStringLiteral("2.5")}).code, 2)
        << "a number that is not whole stays a usage error";
}

TEST(Cli, SmallCasesSayWhatHappened)
{
    QTemporaryDir dir;
    // The gray levels 20 * x + 7 * y lie on one plane, from 0 to 54, and no two neighbours are
    // equal. So Optimisation finds no run to merge, while the adaptive mesh can cover the whole
    // relief with two triangles. Both results below rest on this.
    const QString small = writeBmp(dir.filePath(QStringLiteral("small.bmp")), 3, 3,
                                   [](int x, int y) { return grayRgb(20 * x + 7 * y); });

    // A small image in its cube has more faces than squares: no "-225.0 % reduction".
    const QString igs = dir.filePath(QStringLiteral("s.igs"));
    const CliRun optimised = cli({small, QStringLiteral("-o"), igs, QStringLiteral("--optimise")});
    EXPECT_EQ(optimised.code, 0) << optimised.err.toStdString();
    // The sum is 4 quads and 9 cube faces. Measured against 4, that would be (4 - 13) / 4 = -225
    // %, so the line gives the two counts instead of a percentage.
    EXPECT_EQ(optimised.out,
              QStringLiteral("IGES File %1 saved with 13 surfaces (the full grid has 4)\n").arg(igs));
    const QString stl = dir.filePath(QStringLiteral("s.stl"));
    const CliRun adaptive =
        cli({small, QStringLiteral("-o"), stl, QStringLiteral("--max-error"), QStringLiteral("0")});
    // Two triangles for the plane and two for each of the 9 cube faces make 20, against 2 * 4 = 8
    // for the bare grid.
    EXPECT_EQ(adaptive.out,
              QStringLiteral("STL File %1 saved with 20 triangles (the full grid has 8)\n").arg(stl));

    // --max-error with the exact surfaces is not used, and the status line says so, as it does
    // for --optimise (it went unmentioned).
    for (const QString &format : {QStringLiteral("step"), QStringLiteral("iges-surface")}) {
        const QString target = dir.filePath(QStringLiteral("s.") + format);
        const CliRun r = cli({small, QStringLiteral("-o"), target, QStringLiteral("--format"), format,
                              QStringLiteral("--max-error"), QStringLiteral("0.1")});
        // An option without effect does not fail the run; it is explained in the status line on
        // standard output.
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(QStringLiteral(", the relief as one surface (Adaptive mesh not used: one "
                                                  "surface goes through every pixel's point)\n")))
            << r.out.toStdString();
    }
    // The smooth surface of the STEP solid takes it as the bound its nodes keep every pixel to.
    const CliRun fitted =
        cli({small, QStringLiteral("-o"), dir.filePath(QStringLiteral("f.step")), QStringLiteral("--solid"),
             QStringLiteral("--max-error"), QStringLiteral("1000")});
    EXPECT_EQ(fitted.code, 0) << fitted.err.toStdString();
    // A deviation of 1000 is far more than the relief's height, so the bound never asks for more
    // nodes and 2 x 2 of the 3 x 3 pixels remain.
    EXPECT_TRUE(
        fitted.out.endsWith(QStringLiteral(" (Adaptive mesh: its nodes on 2 columns x 2 rows of pixels, "
                                           "every pixel within the max. deviation)\n")))
        << fitted.out.toStdString();

    // --decimals 0 at a width of 1 wrote an IGES surface whose control points were all 0D0 and
    // 1D0: refused, with advice, before the file is written.
    const QString folded = dir.filePath(QStringLiteral("folded.igs"));
    // At a width of 1 the three columns lie at 0, 0.5 and 1. Without decimals the middle one is
    // written as 1, the same as its neighbour. At a width of 20 they lie at 0, 10 and 20 and stay
    // apart.
    const CliRun fold = cli({small, QStringLiteral("-o"), folded, QStringLiteral("--format"),
                             QStringLiteral("iges-surface"), QStringLiteral("--decimals"),
                             QStringLiteral("0"), QStringLiteral("--width"), QStringLiteral("1")});
    EXPECT_EQ(fold.code, 1);
    EXPECT_EQ(fold.err,
              QStringLiteral("error: Cannot save \"%1\" as one IGES surface: at 0 decimals neighbouring "
                             "columns of pixels are both written at 1, so the surface would fold onto "
                             "itself. Use more decimals (up to 9) or a larger width, or save as STEP, "
                             "whose numbers are exact.\n")
                  .arg(folded));
    EXPECT_FALSE(QFile::exists(folded));
    // The same decimals at a width whose pixels lie a unit apart are fine.
    EXPECT_EQ(cli({small, QStringLiteral("-o"), folded, QStringLiteral("--format"),
                   QStringLiteral("iges-surface"), QStringLiteral("--decimals"), QStringLiteral("0"),
                   QStringLiteral("--width"), QStringLiteral("20")})
                  .code,
              0);

    // -o /dev/stdout into a pipe (QProcess's stdout is one) said: the folder "" does not exist.
    const CliRun pipe = cli({small, QStringLiteral("-o"), QStringLiteral("/dev/stdout")});
    EXPECT_EQ(pipe.code, 1);
    EXPECT_EQ(pipe.err, QStringLiteral("error: Cannot save \"/dev/stdout\": it is a device or a pipe, not an "
                                       "ordinary file: the output must be a file.\n"));

    // A report that cannot be written is a failure (--info > /dev/full exited with 0).
    for (const QStringList &args :
         {QStringList{small, QStringLiteral("--info")}, QStringList{small, QStringLiteral("-o"), stl},
          QStringList{QStringLiteral("--help")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess p;
        // This device can be opened, but every write to it fails as on a full disk. As output is
        // usually buffered, the failure may appear only when the buffer is flushed, so the program
        // has to check that before it chooses its exit code.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(CLI_BINARY), args);
        const CliRun full = finish(p);
        EXPECT_EQ(full.code, 1);
        EXPECT_EQ(full.err,
                  QStringLiteral("error: cannot write to standard output (No space left on device)\n"));
    }
}

TEST(Cli, SolidStatusComparesWithTheSameSolidOnTheFullGrid)
{
    // The walls and the floor count on both sides: the full grid's figure is the one the same
    // solid has without Optimisation or the adaptive mesh, in the count the line shows.
    QTemporaryDir dir;
    // Returns the count from the status line and the whole output. The count is an empty string
    // when the line does not match.
    auto saved = [&](const QString &name, const QStringList &extra) {
        QStringList args{kSample, QStringLiteral("-o"), dir.filePath(name), QStringLiteral("--solid")};
        const CliRun r = cli(args + extra);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("saved with (\\d+) ")).match(r.out);
        return std::make_pair(m.captured(1), r.out);
    };
    // The two formats count differently, triangles in STL and surfaces in IGES, so each is
    // compared with its own full run.
    for (const QString &name : {QStringLiteral("s.stl"), QStringLiteral("s.igs")}) {
        SCOPED_TRACE(name.toStdString());
        const QString full = saved(name, {}).first;
        ASSERT_FALSE(full.isEmpty());
        const QString optimised = saved(name, {QStringLiteral("--optimise")}).second;
        // The expected number is taken from the earlier run and not written out, because a solid's
        // total includes walls and floor and so differs from the bare 28441.
        EXPECT_TRUE(optimised.contains(QStringLiteral(" of %1 not opt. surfaces = ").arg(full)))
            << optimised.toStdString();
    }
    const QString fullStl = saved(QStringLiteral("t.stl"), {}).first;
    const QString adaptive =
        saved(QStringLiteral("t.stl"), {QStringLiteral("--max-error"), QStringLiteral("0.1")}).second;
    EXPECT_TRUE(adaptive.contains(QStringLiteral(" of %1 for the full grid = ").arg(fullStl)))
        << adaptive.toStdString();
}

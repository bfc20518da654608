// SPDX-License-Identifier: GPL-3.0-or-later
// Golden files: every folder under tests/data/golden holds an input image, the converter's
// options (one line of flags) and the files those must give, byte for byte: IGES and ASCII STL
// for every case, binary STL, 3MF, the one-surface IGES and STEP for the cases listed below.
// Run with TALVORIN_REGENERATE_GOLDEN=1 to write the expected files anew after an intended
// change of the output (then review the difference before committing it).
#include "golden.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const QString kRoot = QStringLiteral(TEST_DATA_DIR "/golden");

struct GoldenFormat
{
    const char *format;   ///< the converter's --format
    const char *output;   ///< the output file's name in the work folder
    const char *expected; ///< the expected file's name in the case folder
    /// Text files name the work folder and the time of the run: normalised before the
    /// comparison. Binary STL and 3MF hold neither (the zip's entries carry a fixed date), and
    /// are compared as written.
    bool text;
    /// The cases that check this format; empty: every case. The exact-surface formats refuse
    /// the holes of --ignore-white, so only cases without them can be listed there.
    std::vector<const char *> cases;
    /// Options added to each case's own, where it has not got them already.
    std::vector<const char *> extra = {};
};

const std::vector<GoldenFormat> &formats()
{
    static const std::vector<GoldenFormat> all = {
        {"igs", "out.igs", "expected.igs", true, {}},
        {"stl", "out.stl", "expected.stl", true, {}},
        // Binary STL: floats, the triangle count and the header, for the plain relief, a
        // closed solid, adaptive triangles (also over two tiles, from 16 bits), 16-bit heights
        // and merged faces with holes.
        {"stlb",
         "out.stl",
         "expected.stlb",
         false,
         {"plain", "solid", "adaptive-solid", "adaptive-tiles16", "png16", "ignorewhite-optimise"}},
        // 3MF, which holds closed solids only: shared vertices, the unit, adaptive triangles
        // (also over two tiles, from 16 bits), white laid down to the floor, 16 bits.
        {"3mf",
         "out.3mf",
         "expected.3mf",
         false,
         {"inch", "solid", "adaptive-solid", "adaptive-tiles16", "ignorewhite", "png16"},
         {"--solid"}},
        // One B-spline surface: with and without the cube's patches, the decimals, the unit,
        // 16-bit heights, and the watertight solid's patches.
        {"iges-surface",
         "out.igs",
         "expected.surface.igs",
         true,
         {"plain", "nocube", "decimals9", "inch", "png16", "solid-optimise-nocube"}},
        // STEP: the surface alone with and without the block, embossed, in inches, from
        // 16 bits, and the closed B-rep solid.
        {"step",
         "out.step",
         "expected.step",
         true,
         {"plain", "nocube", "embossed", "inch", "png16", "solid-optimise-nocube"}},
    };
    return all;
}

struct GoldenRun
{
    QString caseName;
    const GoldenFormat *format;
};

std::vector<GoldenRun> runs()
{
    std::vector<GoldenRun> out;
    const std::vector<QString> names = GoldenCase::names(kRoot);
    for (const GoldenFormat &f : formats()) {
        if (f.cases.empty()) {
            for (const QString &n : names)
                out.push_back({n, &f});
            continue;
        }
        for (const char *n : f.cases)
            out.push_back({QString::fromLatin1(n), &f});
    }
    return out;
}

void PrintTo(const GoldenRun &run, std::ostream *os)
{
    *os << run.caseName.toStdString() << " as " << run.format->format;
}

std::string runName(const testing::TestParamInfo<GoldenRun> &param)
{
    QString name = param.param.caseName + QLatin1Char('_') + QLatin1String(param.param.format->format);
    return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
}

class Golden : public testing::TestWithParam<GoldenRun>
{
};

TEST_P(Golden, ConverterWritesTheExpectedBytes)
{
    const GoldenRun &run = GetParam();
    const GoldenFormat &format = *run.format;
    const QString caseDir = kRoot + QLatin1Char('/') + run.caseName;
    ASSERT_TRUE(QDir(caseDir).exists()) << caseDir.toStdString();
    GoldenDir work;
    ASSERT_TRUE(work.isValid());
    const QString image = work.copyIn(GoldenCase::imagePath(caseDir));
    const QString out = work.path() + QLatin1Char('/') + QLatin1String(format.output);
    QStringList options = GoldenCase::options(caseDir);
    for (const char *extra : format.extra)
        if (!options.contains(QLatin1String(extra)))
            options << QLatin1String(extra);
    QProcess p;
    p.start(QStringLiteral(CLI_BINARY),
            QStringList{image, QStringLiteral("-o"), out, QStringLiteral("--format"),
                        QLatin1String(format.format)} +
                options);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray written = readFile(out);
    const QByteArray got = format.text ? work.normalised(written) : written;
    const QString expectedPath = caseDir + QLatin1Char('/') + QLatin1String(format.expected);
    if (qEnvironmentVariableIsSet("TALVORIN_REGENERATE_GOLDEN")) {
        ASSERT_FALSE(got.isEmpty());
        QFile f(expectedPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(got);
        return;
    }
    const QByteArray expected = readFile(expectedPath);
    ASSERT_FALSE(expected.isEmpty()) << expectedPath.toStdString() << " is missing";
    EXPECT_TRUE(got == expected) << "differs from " << expectedPath.toStdString() << " at byte "
                                 << GoldenCase::firstDifference(got, expected) << " (" << got.size()
                                 << " bytes, expected " << expected.size() << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(runs()), runName);

TEST(GoldenFiles, EveryExpectedFileIsCompared)
{
    // An expected file that no run compares (a case dropped from a list above, a misspelt
    // name) would pass for a check that no longer happens.
    std::set<std::pair<QString, QString>> compared;
    for (const GoldenRun &r : runs())
        compared.insert({r.caseName, QLatin1String(r.format->expected)});
    for (const QString &name : GoldenCase::names(kRoot))
        for (const QString &file :
             QDir(kRoot + QLatin1Char('/') + name).entryList({QStringLiteral("expected*")}, QDir::Files))
            EXPECT_TRUE(compared.count({name, file}))
                << name.toStdString() << "/" << file.toStdString() << " is compared by no run";
}

} // namespace

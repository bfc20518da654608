// SPDX-License-Identifier: GPL-3.0-or-later
// Golden files: every folder under tests/data/golden holds an input image, the converter's
// options (one line of flags) and the IGES and ASCII STL files those must give, byte for byte.
// Run with TALVORIN_REGENERATE_GOLDEN=1 to write the expected files anew after an intended
// change of the output (then review the difference before committing it).
#include "golden.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Golden : public testing::TestWithParam<QString>
{
};

TEST_P(Golden, ConverterWritesTheExpectedBytes)
{
    const QString caseDir = QStringLiteral(TEST_DATA_DIR "/golden/") + GetParam();
    GoldenDir work;
    ASSERT_TRUE(work.isValid());
    const QString image = work.copyIn(GoldenCase::imagePath(caseDir));
    const QStringList options = GoldenCase::options(caseDir);
    const bool regenerate = qEnvironmentVariableIsSet("TALVORIN_REGENERATE_GOLDEN");
    for (const char *ext : {"igs", "stl"}) {
        const QString out = work.path() + QStringLiteral("/out.") + QLatin1String(ext);
        QProcess p;
        p.start(QStringLiteral(CLI_BINARY), QStringList{image, QStringLiteral("-o"), out} + options);
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << GetParam().toStdString() << ": " << p.readAllStandardError().toStdString();
        const QByteArray got = work.normalised(readAll(out));
        const QString expectedPath = caseDir + QStringLiteral("/expected.") + QLatin1String(ext);
        if (regenerate) {
            QFile f(expectedPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(got);
            continue;
        }
        const QByteArray expected = readAll(expectedPath);
        ASSERT_FALSE(expected.isEmpty()) << expectedPath.toStdString() << " is missing";
        EXPECT_TRUE(got == expected) << GetParam().toStdString() << "." << ext << " differs from "
                                     << expectedPath.toStdString() << " at byte "
                                     << GoldenCase::firstDifference(got, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(GoldenCase::names(QStringLiteral(TEST_DATA_DIR "/golden"))),
                         [](const testing::TestParamInfo<QString> &param) {
                             return QString(param.param).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Calculate & Save and the converter write the same bytes for the same image and
// settings: every golden case (16-bit PNG included), every save type.
#include "tests.h"

#include "golden.h"
#include "groupboxes.h"
#include "haupt.h"
#include "reliefsource.h"
#include "testfiles.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QToolButton>

namespace {

/// The value after `flag` in the converter's flags, if given.
std::optional<QString> flagValue(const QStringList &flags, const char *flag)
{
    const qsizetype i = flags.indexOf(QLatin1String(flag));
    if (i < 0 || i + 1 >= flags.size())
        return std::nullopt;
    return flags.at(i + 1);
}

/// Sets the window up as a user would for the converter's flags: the width before the image
/// is opened (the default depth follows the width at that moment), then the image, the edge
/// button, and the other controls.
void prepareWindow(TFormHaupt &form, const QString &image, const QStringList &flags)
{
    if (const auto w = flagValue(flags, "--width"))
        form.GroupBox3->SpinEditBreite3D->SetValue(w->toDouble());
    form.Einlesen(image);
    if (const auto e = flagValue(flags, "--edge")) {
        QToolButton *b = *e == QLatin1String("dark") ? form.GroupBox2DBild->ButtonRandSchwarz
                                                     : form.GroupBox2DBild->ButtonRandWeiss;
        form.ButtonRandSchwarzClick(b);
    }
    ReliefOptions o = form.optionsFromControls();
    o.optimise = flags.contains(QLatin1String("--optimise"));
    o.cube = !flags.contains(QLatin1String("--no-cube"));
    o.embossed = flags.contains(QLatin1String("--embossed"));
    o.darkHigh = !flags.contains(QLatin1String("--dark-low"));
    o.ignoreWhite = flags.contains(QLatin1String("--ignore-white"));
    o.solid = flags.contains(QLatin1String("--solid"));
    if (const auto v = flagValue(flags, "--decimals"))
        o.values.Nachkommastellen = v->toInt();
    if (const auto v = flagValue(flags, "--depth"))
        o.values.Tiefe3D = v->toDouble();
    if (const auto v = flagValue(flags, "--total-depth"))
        o.values.GesamtTiefe3D = v->toDouble();
    if (const auto v = flagValue(flags, "--border"))
        o.values.RandBreite3D = v->toDouble();
    o.adaptive = flags.contains(QLatin1String("--max-error"));
    if (const auto v = flagValue(flags, "--max-error"))
        o.maxDeviation = v->toDouble();
    if (const auto v = flagValue(flags, "--unit"))
        o.unitIndex = *v == QLatin1String("inch") ? 1 : 0;
    form.setControls(o);
}

struct SaveType
{
    int filterIndex; // the save dialog's file type, 1-based
    const char *extension;
    const char *format; // the converter's --format
};

} // namespace

class TestSameOutput : public QObject
{
    Q_OBJECT

private slots:
    void windowAndConverterAgree_data()
    {
        QTest::addColumn<QString>("caseName");
        QTest::addColumn<int>("filterIndex");
        const QString root = QStringLiteral(TEST_DATA_DIR "/golden");
        for (const QString &name : GoldenCase::names(root)) {
            // One surface cannot have the holes "Ignore white pixel" cuts: both refuse those.
            const QStringList flags = GoldenCase::options(root + QLatin1Char('/') + name);
            const bool holes = flags.contains(QStringLiteral("--ignore-white")) &&
                               !flags.contains(QStringLiteral("--solid"));
            for (int type : {1, 2, 3, 4, 5, 6, 7})
                if (type < 6 || !holes)
                    QTest::newRow(qPrintable(QStringLiteral("%1, type %2").arg(name).arg(type)))
                        << name << type;
        }
    }
    void windowAndConverterAgree()
    {
        QFETCH(QString, caseName);
        QFETCH(int, filterIndex);
        static const SaveType types[] = {{1, "igs", "igs"},  {2, "stl", "stl"}, {3, "igs", "igs"},
                                         {4, "stl", "stlb"}, {5, "3mf", "3mf"}, {6, "igs", "iges-surface"},
                                         {7, "step", "step"}};
        const SaveType &type = types[filterIndex - 1];
        const QString caseDir = QStringLiteral(TEST_DATA_DIR "/golden/") + caseName;
        QStringList flags = GoldenCase::options(caseDir);
        // A 3MF holds closed solids only: both refuse the open relief (tested on their own).
        if (type.filterIndex == 5 && !flags.contains(QStringLiteral("--solid")))
            flags << QStringLiteral("--solid");

        GoldenDir work;
        QVERIFY(work.isValid());
        const QString image = work.copyIn(GoldenCase::imagePath(caseDir));
        const QString out = work.path() + QStringLiteral("/out.") + QLatin1String(type.extension);

        QStringList errors;
        {
            TFormHaupt form;
            form.dialogs.error = [&errors](QWidget *, const QString &, const QString &text) {
                errors << text;
            };
            form.dialogs.save = [&out, filterIndex](QWidget *, SaveDialogResult &d) {
                d.fileName = out;
                d.filterIndex = filterIndex;
                return true;
            };
            prepareWindow(form, image, flags);
            form.Speichern1Click();
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        const QByteArray fromWindow = work.normalised(readFile(out));
        QVERIFY(!fromWindow.isEmpty());
        QVERIFY(QFile::remove(out));

        QProcess cli;
        cli.start(QStringLiteral(CLI_BINARY),
                  QStringList{image, QStringLiteral("-o"), out, QStringLiteral("--format"),
                              QLatin1String(type.format)} +
                      flags);
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray fromConverter = work.normalised(readFile(out));
        QVERIFY2(fromWindow == fromConverter,
                 qPrintable(QStringLiteral("first difference at byte %1")
                                .arg(GoldenCase::firstDifference(fromWindow, fromConverter))));
    }
};

QObject *newSameOutputTest()
{
    return new TestSameOutput;
}

#include "tst_sameoutput.moc"

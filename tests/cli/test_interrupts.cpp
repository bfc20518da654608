// SPDX-License-Identifier: GPL-3.0-or-later
// The converter interrupted at every stage that writes, and the 3MF's scratch file on a full
// disk and behind a link. Signals at an exact step come from the converter's test build
// (CLI_TESTPOINTS_BINARY, TALVORIN_RAISE_AT="<point>:<signal>"), which raises the signal itself
// when a save reaches the named point (savepoints.h): no race with a timer.
#include "clirun.h"
#include "testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Noise: the adaptive mesh keeps nearly every pixel, and writing it takes as long as writing
// the full grid.
QString noiseImage(const QString &folder, int w, int h)
{
    const QString path = folder + QStringLiteral("/noise%1x%2.png").arg(w).arg(h);
    QImage img(w, h, QImage::Format_Grayscale8);
    std::uint32_t s = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            img.scanLine(y)[x] = uchar(s >> 24);
        }
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

// The test build of the converter, raising `signal` when a save reaches `point`.
CliRun raisingAt(const char *point, int signal, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVORIN_RAISE_AT"),
               QStringLiteral("%1:%2").arg(QLatin1String(point)).arg(signal));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CLI_TESTPOINTS_BINARY), args);
    return finish(p);
}

// Waits until the process has a file in `folder` open, that is, until the run has started to
// write its output (the adaptive mesh is made before the file is opened).
bool writesInto(QProcess &p, const QString &folder)
{
    if (!p.waitForStarted(60000))
        return false;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::System | QDir::Files))
            if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/')))
                return true;
        QThread::usleep(500);
    }
    return false;
}

// What the converter says when it kept the old file; %1 is the target.
QString keptText()
{
    return QStringLiteral("interrupted: nothing written, \"%1\" left as it was");
}

} // namespace

TEST(CliInterrupts, SignalWhileTheFileIsWrittenEndsTheRun)
{
    // A signal that comes while the file is written (here: as its first block goes to the disk)
    // ends the run at once in every format, the adaptive mesh's included: the old file stays,
    // nothing is left, exit 128 + the signal. The adaptive path used to see it only after the
    // whole file was written, and then exited with 0 and the old file replaced.
    QTemporaryDir dir;
    const QString image = noiseImage(dir.path(), 240, 160);
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    struct Case
    {
        const char *name;
        const char *file;
        QStringList options;
    };
    const QString adaptive = QStringLiteral("--max-error"), lossless = QStringLiteral("0");
    const QString solid = QStringLiteral("--solid");
    const Case cases[] = {
        {"STL adaptive", "o.stl", {adaptive, lossless}},
        {"STL adaptive solid",
         "o.stl",
         {adaptive, lossless, solid, QStringLiteral("--decimals"), QStringLiteral("9")}},
        {"binary STL adaptive", "o.stl", {adaptive, lossless, QStringLiteral("--binary")}},
        {"IGES adaptive", "o.igs", {adaptive, lossless}},
        {"3MF adaptive solid", "o.3mf", {adaptive, lossless, solid}},
        {"STL", "o.stl", {}},
        {"IGES surface", "o.igs", {QStringLiteral("--format"), QStringLiteral("iges-surface")}},
        {"STEP solid", "o.step", {solid}},
    };
    int k = 0;
    for (const Case &c : cases) {
        for (const auto &[signal, code] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
            // Every signal for the adaptive STL; one each for the others, in turn.
            if (k++ % 3 != 0 && std::string(c.name) != "STL adaptive")
                continue;
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal));
            const QString target = out + QLatin1Char('/') + QLatin1String(c.file);
            writeFile(target, "previous");
            const CliRun r = raisingAt("first-write", signal,
                                       QStringList{image, QStringLiteral("-o"), target} + c.options);
            EXPECT_EQ(r.code, code) << r.err.toStdString();
            EXPECT_TRUE(r.err.endsWith(keptText().arg(target) + QLatin1Char('\n'))) << r.err.toStdString();
            EXPECT_EQ(r.out, QString());
            EXPECT_EQ(readFile(target), "previous");
            EXPECT_EQ(filesIn(out), QStringList{QLatin1String(c.file)});
            QFile::remove(target);
        }
    }
}

TEST(CliInterrupts, CtrlCWhileTheAdaptiveMeshIsWrittenEndsTheRun)
{
    // The case measured by hand, from outside: Ctrl-C once the adaptive mesh of noise is
    // made and its file is being written (a 300 MB STL here, seconds of writing).
    QTemporaryDir dir;
    const QString image = noiseImage(dir.path(), 768, 768);
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString target = out + QStringLiteral("/o.stl");
    writeFile(target, "previous");
    QProcess p;
    p.start(QStringLiteral(CLI_BINARY),
            {image, QStringLiteral("-o"), target, QStringLiteral("--max-error"), QStringLiteral("0"),
             QStringLiteral("--decimals"), QStringLiteral("9")});
    ASSERT_TRUE(writesInto(p, out)) << "the run never started writing";
    ::kill(pid_t(p.processId()), SIGINT);
    const CliRun r = finish(p);
    EXPECT_EQ(r.code, 130) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(keptText().arg(target))) << r.err.toStdString();
    EXPECT_EQ(readFile(target), "previous");
    EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("o.stl")});
}

TEST(CliInterrupts, SignalAfterTheLastRowAbandonsTheFileUntilItsRename)
{
    // After the last row the file is finished, flushed to the disk and renamed over the target.
    // A signal up to the rename abandons it: the old file stays, exit 128 + the signal. The
    // rename is one step; a signal after it finds the new file in place, and the run still
    // exits with 128 + the signal, saying that the file was written. It used to exit with 0.
    QTemporaryDir dir;
    const QString image = noiseImage(dir.path(), 120, 80);
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    struct Case
    {
        const char *file;
        QStringList options;
    };
    const Case cases[] = {
        {"o.stl", {}},
        {"o.3mf", {QStringLiteral("--solid")}},
        {"o.step", {QStringLiteral("--solid")}},
    };
    for (const Case &c : cases) {
        const QString target = out + QLatin1Char('/') + QLatin1String(c.file);
        for (const char *point : {"3mf-splice", "sync", "before-rename", "after-rename"}) {
            if (std::string(point) == "3mf-splice" && !target.endsWith(QStringLiteral(".3mf")))
                continue;
            SCOPED_TRACE(std::string(c.file) + " at " + point);
            writeFile(target, "previous");
            const CliRun r =
                raisingAt(point, SIGTERM, QStringList{image, QStringLiteral("-o"), target} + c.options);
            EXPECT_EQ(r.code, 143) << r.err.toStdString();
            EXPECT_EQ(filesIn(out), QStringList{QLatin1String(c.file)});
            if (std::string(point) == "after-rename") {
                EXPECT_TRUE(r.out.startsWith(
                    QFileInfo(target).suffix() == QStringLiteral("stl") ? QStringLiteral("STL File ")
                    : target.endsWith(QStringLiteral(".3mf"))           ? QStringLiteral("3MF File ")
                                                                        : QStringLiteral("STEP File ")))
                    << r.out.toStdString();
                EXPECT_TRUE(r.err.endsWith(
                    QStringLiteral(
                        "interrupted: the signal came after \"%1\" had been written in full and put "
                        "in place\n")
                        .arg(target)))
                    << r.err.toStdString();
                EXPECT_NE(readFile(target), "previous");
            } else {
                EXPECT_EQ(r.out, QString());
                EXPECT_TRUE(r.err.endsWith(keptText().arg(target) + QLatin1Char('\n')))
                    << r.err.toStdString();
                EXPECT_EQ(readFile(target), "previous");
            }
        }
        QFile::remove(target);
    }
}

TEST(CliInterrupts, ThreeMfScratchOnAFullDiskSaysCannotSave)
{
    // Under `ulimit -f` (or on a full disk) the 3MF's triangles, which wait in a scratch file
    // beside the target, fill it first. The message is the documented one about the target,
    // with the reason; it used to be "Cannot write the temporary file ".../.talvorin-3mf-...":
    // Unknown error.".
    QTemporaryDir dir;
    const QString image = noiseImage(dir.path(), 600, 400);
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString target = out + QStringLiteral("/o.3mf");
    writeFile(target, "previous");
    QProcess p;
    p.setChildProcessModifier([] {
        const rlimit limit{512 << 10, 512 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(CLI_BINARY), {image, QStringLiteral("-o"), target, QStringLiteral("--solid")});
    const CliRun r = finish(p);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.toStdString(),
              QStringLiteral("error: Cannot save \"%1\": writing failed (the disk is full).\n")
                  .arg(target)
                  .toStdString());
    EXPECT_EQ(readFile(target), "previous");
    EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("o.3mf")});
}

TEST(CliInterrupts, ThreeMfThroughALinkFromAReadOnlyFolder)
{
    // A link in a folder we may not write, leading into one we may: STL wrote through it, 3MF
    // was refused because its scratch file went into the link's folder. Now both replace the
    // file behind the link, and the scratch file lies beside it. Root may write any folder, so
    // as root the converter runs as user "nobody".
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString image = noiseImage(dir.path(), 40, 30);
    ASSERT_EQ(::chmod(QFile::encodeName(image).constData(), 0644), 0);
    const QString ro = dir.filePath(QStringLiteral("ro")), rw = dir.filePath(QStringLiteral("rw"));
    ASSERT_TRUE(QDir().mkdir(ro) && QDir().mkdir(rw));
    ASSERT_EQ(::chmod(QFile::encodeName(rw).constData(), 0777), 0);
    for (const char *ext : {"stl", "3mf"}) {
        SCOPED_TRACE(ext);
        const QString real = rw + QStringLiteral("/real.") + QLatin1String(ext);
        const QString link = ro + QStringLiteral("/link.") + QLatin1String(ext);
        writeFile(real, "previous");
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0666), 0);
        ASSERT_TRUE(QFile::link(real, link));
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
        QProcess p;
        if (::geteuid() == 0)
            p.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        p.start(QStringLiteral(CLI_BINARY), {image, QStringLiteral("-o"), link, QStringLiteral("--solid")});
        const CliRun r = finish(p);
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0755), 0);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_NE(readFile(real), "previous");
        EXPECT_EQ(filesIn(ro), QStringList{QStringLiteral("link.") + QLatin1String(ext)});
        EXPECT_EQ(filesIn(rw), QStringList{QStringLiteral("real.") + QLatin1String(ext)});
        QFile::remove(link);
        QFile::remove(real);
    }
}

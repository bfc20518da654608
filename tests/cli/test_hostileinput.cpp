// SPDX-License-Identifier: GPL-3.0-or-later
// The converter on hostile input: a named pipe, a damaged PNG, Ctrl-C in the middle of a long
// load.
#include "clirun.h"
#include "hostileimages.h"
#include "testfiles.h"
#include "testimages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

using HostileImages::Bytes;

Bytes smallPng()
{
    const QByteArray data =
        encodedImage(paintedImage(10, 10, [](int, int) { return qRgb(90, 60, 30); }), "PNG");
    return Bytes(data.constData(), std::size_t(data.size()));
}

/// Whether the process has the file open (its descriptors in /proc).
bool hasOpen(qint64 pid, const QString &path)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    return false;
}

} // namespace

TEST(CliHostileInput, NamedPipeIsRefusedAtOnce)
{
    // It used to wait in open() for a writer, for ever, deaf to Ctrl-C.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("f.bmp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString out = dir.filePath(QStringLiteral("o.stl"));
    const CliRun r = cli({fifo, QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.toStdString(),
              QStringLiteral("error: Cannot read image \"%1\": it is not an ordinary file.\n")
                  .arg(fifo)
                  .toStdString());
    EXPECT_FALSE(QFile::exists(out));
}

TEST(CliHostileInput, StderrCarriesOnlyOurMessage)
{
    // libpng's own complaints ("libpng warning: ...", "libpng error: ...") used to come first.
    using namespace HostileImages;
    QTemporaryDir dir;
    const Bytes png = smallPng();
    Bytes damaged = png;
    damaged[damaged.find("IDAT") + 10] ^= 0x55;
    const QString bad = writeFile(dir.filePath(QStringLiteral("damaged.png")), damaged);
    const CliRun r = cli({bad, QStringLiteral("--info")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err.toStdString(),
        QStringLiteral(
            "error: Cannot read image \"%1\": it is not a valid PNG image (IDAT: incorrect data check).\n")
            .arg(bad)
            .toStdString());

    const QString odd = writeFile(dir.filePath(QStringLiteral("odd.png")),
                                  withChunks(png, pngChunk("zTXt", Bytes("Title\0\7xyz", 10))));
    const CliRun o = cli({odd, QStringLiteral("--info")});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err.toStdString(), "");
}

TEST(CliHostileInput, CtrlCStopsALongLoadAtOnce)
{
    // A valid progressive JPEG of 100 megapixels whose 22 scans each go over the whole picture:
    // a load of a good part of a second. Ctrl-C used to wait for its end, and --info then
    // printed the figures and exited with 0.
    using namespace HostileImages;
    std::vector<Scan> script = {{{0}, 0, 0, 0, 10}};
    for (int al = 10; al > 0; --al)
        script.push_back({{0}, 0, 0, al, al - 1});
    script.push_back({{0}, 1, 63, 0, 10});
    for (int al = 10; al > 0; --al)
        script.push_back({{0}, 1, 63, al, al - 1});
    QTemporaryDir dir;
    const QString slow =
        writeFile(dir.filePath(QStringLiteral("slow.jpg")), progressiveJpeg(1, script, 16384, 6103));
    const QString out = dir.filePath(QStringLiteral("o.stl"));
    for (const QStringList &args :
         {QStringList{slow, QStringLiteral("--info")}, QStringList{slow, QStringLiteral("-o"), out}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(CLI_BINARY), args);
        ASSERT_TRUE(p.waitForStarted());
        // Ctrl-C while the image is being read (the converter holds it open only then).
        bool ended = false;
        while (!hasOpen(p.processId(), slow) && !(ended = p.waitForFinished(0)))
            QThread::yieldCurrentThread();
        ASSERT_FALSE(ended) << "the load ended before the test could interrupt it";
        ::kill(pid_t(p.processId()), SIGINT);
        const CliRun r = finish(p);
        EXPECT_EQ(r.code, 130) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("interrupted"))) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("Size:"))) << "no figures after Ctrl-C";
        EXPECT_FALSE(QFile::exists(out));
    }
}

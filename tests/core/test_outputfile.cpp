// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfile.h"

#include "talvorinerror.h"
#include "export.h"
#include "testhelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QFileInfo>

namespace {

QByteArray lies(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void schreibe(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QStringList dateien(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

Bild testBild(int w, int h)
{
    Bild b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t((x + 3 * y) % 256)));
    return b;
}

} // namespace

TEST(OutputFile, ReplacesTheTargetOnlyWhenComplete)
{
    QTemporaryDir dir;
    const QString ziel = dir.filePath(QStringLiteral("a.stl"));
    schreibe(ziel, "old contents");
    {
        OutputFile d(ziel);
        d.schreibeAn(0, "new", 3);
        EXPECT_EQ(lies(ziel), "old contents") << "the target is untouched while writing";
        EXPECT_EQ(dateien(dir).size(), 2);
        d.uebernehmen();
    }
    EXPECT_EQ(lies(ziel), "new");
    EXPECT_EQ(dateien(dir), QStringList{QStringLiteral("a.stl")});
}

TEST(OutputFile, AbandonedFileLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString ziel = dir.filePath(QStringLiteral("a.igs"));
    schreibe(ziel, "keep me");
    {
        OutputFile d(ziel);
        d.schreibeAn(0, "partial", 7);
    }
    EXPECT_EQ(lies(ziel), "keep me");
    EXPECT_EQ(dateien(dir), QStringList{QStringLiteral("a.igs")});
}

TEST(OutputFile, RefusesBadTargetsWithAClearMessage)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QString ziel;
        const char *text;
    };
    const Case cases[] = {
        {"target is a folder", dir.path(), "is a folder"},
        {"folder does not exist", dir.filePath(QStringLiteral("nix/a.stl")), "does not exist"},
        {"folder cannot be written", QStringLiteral("/proc/a.stl"), "cannot create"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            OutputFile d(c.ziel);
            ADD_FAILURE() << "no error";
        } catch (const TalvorinError &e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(c.ziel.toStdString()), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.text), std::string::npos) << msg;
        }
    }
}

TEST(saveRelief, CancelKeepsTheExistingFile)
{
    QTemporaryDir dir;
    const Bild b = testBild(20, 20);
    for (FileFormat format : {FileFormat::IGES, FileFormat::STL}) {
        const QString ziel = dir.filePath(format == FileFormat::STL ? QStringLiteral("x.stl") : QStringLiteral("x.igs"));
        schreibe(ziel, "previous");
        const ReliefResult r = saveRelief(ReliefInput{b, 1.0, 0, 76}, ReliefOptions{}, format, ziel, QString(),
                                                 [](int done, int) { return done < 5; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(lies(ziel), "previous");
    }
    EXPECT_EQ(dateien(dir).size(), 2);
}

TEST(saveRelief, FullDiskIsAnErrorAndKeepsTheOldFile)
{
    // A file-size limit stands in for a full disk: writes beyond it fail with EFBIG.
    QTemporaryDir dir;
    const QString ziel = dir.filePath(QStringLiteral("gross.stl"));
    schreibe(ziel, "previous");
    const Bild b = testBild(200, 200);

    rlimit alt{};
    getrlimit(RLIMIT_FSIZE, &alt);
    auto *altSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit klein = alt;
    klein.rlim_cur = 2 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &klein), 0);
    bool fehler = false;
    std::string msg;
    try {
        saveRelief(ReliefInput{b, 1.0, 0, 255}, ReliefOptions{}, FileFormat::STL, ziel, QString());
    } catch (const TalvorinError &e) {
        fehler = true;
        msg = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &alt);
    std::signal(SIGXFSZ, altSignal);

    EXPECT_TRUE(fehler);
    EXPECT_NE(msg.find("gross.stl"), std::string::npos) << msg;
    EXPECT_EQ(lies(ziel), "previous");
    EXPECT_EQ(dateien(dir), QStringList{QStringLiteral("gross.stl")});
}

TEST(OutputStream, BlocksLandAtTheirPositionsFromAnyStart)
{
    // Two streams side by side from unaligned starts, as the IGES writer uses them, through
    // memory and through a real file (background writer, direct I/O for whole disk blocks).
    QTemporaryDir dir;
    const QString ziel = dir.filePath(QStringLiteral("s.bin"));
    std::string erwartet;
    {
        MemoryOutput mem;
        OutputFile datei(ziel);
        const std::uint64_t startA = 1234, startB = 1234 + 3'000'001;
        OutputStream a1(mem, startA, 64 * 1024), b1(mem, startB, 64 * 1024);
        OutputStream a2(datei, startA, 64 * 1024), b2(datei, startB, 64 * 1024);
        std::string kopf(startA, 'h');
        mem.schreibeAn(0, kopf.data(), kopf.size());
        datei.schreibeAn(0, kopf.data(), kopf.size());
        erwartet = kopf;
        std::string textA, textB;
        std::uint32_t zufall = 7;
        while (textA.size() < 3'000'001) {
            zufall = zufall * 1103515245u + 12345u;
            std::string stueck(std::min<std::size_t>(1 + zufall % 5000, 3'000'001 - textA.size()),
                               char('a' + zufall % 26));
            textA += stueck;
            a1.write(stueck);
            a2.write(stueck);
            const std::string zeile = "line " + std::to_string(zufall) + "\r\n";
            textB += zeile;
            b1.write(zeile);
            b2.write(zeile);
        }
        a1.flush(), b1.flush(), a2.flush(), b2.flush();
        erwartet += textA + textB;
        EXPECT_EQ(mem.text(), erwartet);
        EXPECT_EQ(a2.position(), startB);
        datei.uebernehmen();
    }
    EXPECT_EQ(lies(ziel).toStdString(), erwartet);
}

TEST(saveRelief, CancelHalfwayThroughALargeRunLeavesNothingBehind)
{
    // 2048 x 2048: the writer has handed hundreds of megabytes to the background thread when
    // the cancel comes; all of it must go, and the old file must stay.
    QTemporaryDir dir;
    const QString ziel = dir.filePath(QStringLiteral("gross.stl"));
    schreibe(ziel, "previous");
    const Bild b = testBild(2048, 2048);
    const ReliefResult r = saveRelief(ReliefInput{b, 1.0, 0, 255}, ReliefOptions{}, FileFormat::STL, ziel, QString(),
                                             [](int done, int) { return done < 1024; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(lies(ziel), "previous");
    EXPECT_EQ(dateien(dir), QStringList{QStringLiteral("gross.stl")});
}

TEST(OutputFile, LinksAreFollowedAndDevicesRefused)
{
    QTemporaryDir dir;
    const QString echt = dir.filePath(QStringLiteral("echt.stl"));
    const QString link = dir.filePath(QStringLiteral("link.stl"));
    schreibe(echt, "old");
    ASSERT_TRUE(QFile::link(echt, link));
    {
        OutputFile d(link);
        d.schreibeAn(0, "new", 3);
        d.uebernehmen();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    EXPECT_EQ(lies(echt), "new");

    const QString pipe = dir.filePath(QStringLiteral("pipe.stl"));
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    try {
        OutputFile d(pipe);
        ADD_FAILURE() << "a pipe was accepted";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find("not an ordinary file"), std::string::npos) << e.what();
    }
    struct stat st;
    ASSERT_EQ(::stat(pipe.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_THROW(OutputFile(QStringLiteral("/dev/null")), TalvorinError);
}

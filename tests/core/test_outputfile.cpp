// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfile.h"

#include "save.h"
#include "talvorinerror.h"
#include "testfiles.h"
#include "testhelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

namespace {

// A missing file reads as "<missing>", never as the empty contents a test may expect.
QByteArray contentsOf(const QString &path)
{
    return readFile(path, QByteArrayLiteral("<missing>"));
}

// Gray rises by 1 to the right and by 3 downwards, wrapping at 256: pixel (10, 90) gets 280 % 256
// = 24. A 20 x 20 image peaks at 19 + 3 * 19 = 76 without wrapping, which is the upper gray limit
// its test passes on.
Bild testImage(int w, int h)
{
    Bild b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t((x + 3 * y) % 256)));
    return b;
}

// Every test of the file's behaviour runs with each back end this build has.
class OutputFileTest : public testing::TestWithParam<OutputFile::BackEnd>
{
};

// GoogleTest appends this to each test's name, so the results must differ between the parameters
// and hold nothing but letters, digits and underscores.
std::string backEndName(const testing::TestParamInfo<OutputFile::BackEnd> &info)
{
    return info.param == OutputFile::BackEnd::Portable ? "Portable" : "BuildDefault";
}

// The Linux back end's file has no name while it is written (where the file system allows it).
bool unnamed(OutputFile::BackEnd b)
{
#ifdef TALVORIN_DIRECT_IO
    return b == OutputFile::BackEnd::BuildDefault;
#else
    (void)b;
    // Without direct I/O the temporary file is expected to have a name under both parameters, so
    // it counts in a folder listing.
    return false;
#endif
}

} // namespace

// Each TEST_P of this fixture runs once per value listed here; the plain TEST cases further down
// are not affected.
INSTANTIATE_TEST_SUITE_P(BackEnds, OutputFileTest,
                         testing::Values(OutputFile::BackEnd::BuildDefault, OutputFile::BackEnd::Portable),
                         backEndName);

TEST_P(OutputFileTest, ReplacesTheTargetOnlyWhenComplete)
{
    // Declared before the output file, so it is destroyed after it: the folder is removed only
    // when nothing in it is still being written.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.stl"));
    writeFile(target, "old contents");
    {
        // The inner scope ends the output file's life before the final checks, so they also cover
        // what its destructor does.
        OutputFile d(target, GetParam());
        d.writeAt(0, "new", 3);
        EXPECT_EQ(contentsOf(target), "old contents") << "the target is untouched while writing";
        // While writing, the listing holds a.stl plus the temporary file if that has a name: 2
        // entries, or 1 for an unnamed file.
        EXPECT_EQ(filesIn(dir.path()).size(), unnamed(GetParam()) ? 1 : 2);
        d.commitFile();
    }
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("a.stl")});
}

TEST_P(OutputFileTest, AbandonedFileLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.igs"));
    writeFile(target, "keep me");
    {
        // There is no commitFile() here on purpose: leaving the scope without it must discard the
        // 7 bytes written and keep the old target.
        OutputFile d(target, GetParam());
        d.writeAt(0, "partial", 7);
    }
    EXPECT_EQ(contentsOf(target), "keep me");
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("a.igs")});
}

TEST_P(OutputFileTest, RefusesBadTargetsWithAClearMessage)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QString target;
        const char *text;
    };
    // Creating a file in /proc fails for root too, so the third case does not depend on which user
    // runs the tests.
    const Case cases[] = {
        {"target is a folder", dir.path(), "is a folder"},
        {"folder does not exist", dir.filePath(QStringLiteral("nowhere/a.stl")), "does not exist"},
        {"folder cannot be written", QStringLiteral("/proc/a.stl"), "cannot create"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Nothing is written or committed, so the refusal has to come from the constructor
            // itself.
            OutputFile d(c.target, GetParam());
            ADD_FAILURE() << "no error";
        } catch (const TalvorinError &e) {
            const std::string msg = e.what();
            // The message must name the path as the caller gave it as well as the reason.
            EXPECT_NE(msg.find(c.target.toStdString()), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.text), std::string::npos) << msg;
        }
    }
}

TEST(saveRelief, CancelKeepsTheExistingFile)
{
    QTemporaryDir dir;
    const Bild b = testImage(20, 20);
    for (FileFormat format : {FileFormat::IGES, FileFormat::STL}) {
        const QString target =
            dir.filePath(format == FileFormat::STL ? QStringLiteral("x.stl") : QStringLiteral("x.igs"));
        writeFile(target, "previous");
        // The callback returns false once done reaches 5, which asks for the cancel. That is
        // reported through the result's cancelled flag, whereas failures arrive as a
        // TalvorinError.
        const ReliefResult r = saveRelief(ReliefInput{b, 1.0, 0, 76}, ReliefOptions{}, format, target,
                                          QString(), [](int done, int) { return done < 5; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(contentsOf(target), "previous");
    }
    // One kept target per format, x.igs and x.stl; a third entry would be a leftover temporary
    // file.
    EXPECT_EQ(filesIn(dir.path()).size(), 2);
}

TEST(saveRelief, FullDiskIsAnErrorAndKeepsTheOldFile)
{
    // A file-size limit stands in for a full disk: writes beyond it fail with EFBIG.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("large.stl"));
    writeFile(target, "previous");
    const Bild b = testImage(200, 200);

    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    // The default action of SIGXFSZ ends the process. It has to be ignored before the limit is
    // lowered, so that an oversized write returns an error instead.
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit smallLimit = oldLimit;
    // Only the soft limit drops, to 2 * 1048576 = 2097152 bytes. The hard limit stays as it was,
    // so the old value can be set again without privileges. The STL output must be larger than
    // this for the test to work.
    smallLimit.rlim_cur = 2 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &smallLimit), 0);
    // The outcome is only recorded here and checked after the limit is lifted, because the limit
    // holds for the whole process, including reading back and reporting.
    bool failed = false;
    std::string msg;
    try {
        saveRelief(ReliefInput{b, 1.0, 0, 255}, ReliefOptions{}, FileFormat::STL, target, QString());
    } catch (const TalvorinError &e) {
        failed = true;
        msg = e.what();
    }
    // The limit goes back first and the signal handler second, so no write can meet the default
    // signal action while the small limit is still in force.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failed);
    EXPECT_NE(msg.find("large.stl"), std::string::npos) << msg;
    EXPECT_EQ(contentsOf(target), "previous");
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("large.stl")});
}

TEST_P(OutputFileTest, BlocksLandAtTheirPositionsFromAnyStart)
{
    // Two streams side by side from unaligned starts, as the IGES writer uses them, through
    // memory and through a real file (background writer, direct I/O for whole disk blocks).
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("s.bin"));
    std::string expected;
    {
        MemoryOutput mem;
        OutputFile file(target, GetParam());
        // Stream A covers bytes 1234 to 3001234 and stream B begins at 3001235, directly behind
        // it. Neither start is a multiple of 512.
        const std::uint64_t startA = 1234, startB = 1234 + 3'000'001;
        OutputStream a1(mem, startA, 64 * 1024), b1(mem, startB, 64 * 1024);
        OutputStream a2(file, startA, 64 * 1024), b2(file, startB, 64 * 1024);
        std::string header(startA, 'h');
        // The header fills bytes 0 to 1233, so the result has no unwritten gap before stream A.
        mem.writeAt(0, header.data(), header.size());
        file.writeAt(0, header.data(), header.size());
        expected = header;
        std::string textA, textB;
        std::uint32_t seed = 7;
        while (textA.size() < 3'000'001) {
            // Unsigned arithmetic wraps modulo 2^32, so every run gets the same sequence. The
            // first step turns 7 into 3429651764, which gives a piece of 1765 letters 'g'.
            seed = seed * 1103515245u + 12345u;
            // Pieces are 1 to 5000 bytes long, and the last one is cut to what is left: with
            // 2999000 bytes done, at most 1001 follow. Stream A thus ends exactly where B starts;
            // one byte more would overwrite B's first line.
            std::string piece(std::min<std::size_t>(1 + seed % 5000, 3'000'001 - textA.size()),
                              char('a' + seed % 26));
            textA += piece;
            a1.write(piece);
            a2.write(piece);
            const std::string line = "line " + std::to_string(seed) + "\r\n";
            textB += line;
            b1.write(line);
            b2.write(line);
        }
        // All four streams are flushed before anything is compared or committed, so that no text
        // is still held back in a stream.
        a1.flush(), b1.flush(), a2.flush(), b2.flush();
        expected += textA + textB;
        // The memory copy checks the streams on their own: if this passes and the last check
        // fails, the fault lies on the file's side.
        EXPECT_EQ(mem.text(), expected);
        // The position counts from the start of the file, not of the stream: 1234 + 3000001 =
        // 3001235.
        EXPECT_EQ(a2.position(), startB);
        file.commitFile();
    }
    EXPECT_EQ(contentsOf(target).toStdString(), expected);
}

TEST(saveRelief, CancelHalfwayThroughALargeRunLeavesNothingBehind)
{
    // 2048 x 2048: the writer has handed hundreds of megabytes to the background thread when
    // the cancel comes; all of it must go, and the old file must stay.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("large.stl"));
    writeFile(target, "previous");
    const Bild b = testImage(2048, 2048);
    // The callback asks for the cancel once done reaches 1024, half the image's side length.
    const ReliefResult r = saveRelief(ReliefInput{b, 1.0, 0, 255}, ReliefOptions{}, FileFormat::STL, target,
                                      QString(), [](int done, int) { return done < 1024; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(contentsOf(target), "previous");
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("large.stl")});
}

TEST_P(OutputFileTest, LinksAreFollowedAndDevicesRefused)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.stl"));
    const QString link = dir.filePath(QStringLiteral("link.stl"));
    writeFile(real, "old");
    ASSERT_TRUE(QFile::link(real, link));
    {
        // Opened through the link, the output must land in real.stl. Renaming a finished file onto
        // the link's own path would replace the link and leave real.stl old.
        OutputFile d(link, GetParam());
        d.writeAt(0, "new", 3);
        d.commitFile();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    EXPECT_EQ(contentsOf(real), "new");

    const QString pipe = dir.filePath(QStringLiteral("pipe.stl"));
    // Opening a pipe for writing normally waits for a reader, and there is none here, so a back
    // end that did so before checking the file type would hang this test.
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    try {
        OutputFile d(pipe, GetParam());
        ADD_FAILURE() << "a pipe was accepted";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find("not an ordinary file"), std::string::npos) << e.what();
    }
    struct stat st;
    // The refused pipe must still be a pipe, not an ordinary file put in its place.
    ASSERT_EQ(::stat(pipe.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_THROW(OutputFile(QStringLiteral("/dev/null"), GetParam()), TalvorinError);
}

TEST_P(OutputFileTest, LongTargetNamesCanBeWrittenAndReplaced)
{
    // The temporary file's name must not grow with the target's: names up to the file system's
    // 255 bytes are legal targets.
    QTemporaryDir dir;
    for (int length : {239, 250, 255}) {
        SCOPED_TRACE(length);
        // The four characters of ".stl" are part of the length: 255 means 251 times 'n' plus the
        // ending, one byte per character.
        const QString target = dir.filePath(QString(length - 4, QLatin1Char('n')) + QStringLiteral(".stl"));
        // The first round creates the target and the second replaces it, so both ways are tried at
        // each length.
        for (const char *contents : {"first", "second"}) {
            OutputFile d(target, GetParam());
            d.writeAt(0, contents, std::strlen(contents));
            d.commitFile();
        }
        EXPECT_EQ(contentsOf(target), "second");
        EXPECT_TRUE(QFile::remove(target));
    }
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

TEST_P(OutputFileTest, LinksThatLeadNowhereAreRefused)
{
    QTemporaryDir dir;
    const QString dangling = dir.filePath(QStringLiteral("dangling.stl"));
    const QString a = dir.filePath(QStringLiteral("a.stl")), b = dir.filePath(QStringLiteral("b.stl"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing/x.stl")), dangling));
    // A symbolic link may point to a name that does not exist yet, so a can be made before b;
    // together they form the loop.
    ASSERT_TRUE(QFile::link(b, a));
    ASSERT_TRUE(QFile::link(a, b));
    struct Case
    {
        QString target;
        const char *text;
    };
    for (const Case &c : {Case{dangling, "which does not exist"}, Case{a, "loop"}}) {
        SCOPED_TRACE(c.target.toStdString());
        try {
            // The refusal may come from any of these three steps; reaching the line after them is
            // the failure.
            OutputFile d(c.target, GetParam());
            d.writeAt(0, "x", 1);
            d.commitFile();
            ADD_FAILURE() << "no error";
        } catch (const TalvorinError &e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(c.target.toStdString()), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.text), std::string::npos) << msg;
        }
        EXPECT_TRUE(QFileInfo(c.target).isSymLink()) << "the link stays a link";
    }
    // The three links themselves and nothing else: no file was created for either refused target.
    EXPECT_EQ(filesIn(dir.path()).size(), 3);
}

TEST_P(OutputFileTest, FileWeMayNotWriteIsRefusedLikeCp)
{
    // A read-only file is not replaced, even where its folder is writable (cp refuses it too).
    // Root may write any file, so as root the attempt runs in a child as user "nobody" on a
    // file owned by root; a file that user may write is replaced, so the refusal has no other
    // cause.
    QTemporaryDir dir;
    // QTemporaryDir makes its folder accessible to the owner alone. The other user must be able to
    // create files in it, or the writable target would fail as well.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString readOnly = dir.filePath(QStringLiteral("ro.stl"));
    const QString writable = dir.filePath(QStringLiteral("rw.stl"));
    writeFile(readOnly, "protected");
    writeFile(writable, "open");
    // Mode 0444 denies writing to the owner too, so the case also holds when the tests run as an
    // ordinary user.
    ASSERT_EQ(::chmod(readOnly.toLocal8Bit().constData(), 0444), 0);
    ASSERT_EQ(::chmod(writable.toLocal8Bit().constData(), 0666), 0);

    // 0: refused with the expected message, 1: replaced, 2: another error.
    const auto attempt = [&](const QString &target) {
        try {
            OutputFile d(target, GetParam());
            d.writeAt(0, "new", 3);
            d.commitFile();
            return 1;
        } catch (const TalvorinError &e) {
            const std::string msg = e.what();
            // && binds tighter than ?:, so 0 needs both the path and "read-only" in the message.
            return msg.find(target.toStdString()) != std::string::npos &&
                           msg.find("read-only") != std::string::npos
                       ? 0
                       : 2;
        }
    };
    const auto asOtherUser = [&](const QString &target) {
        if (::geteuid() != 0)
            return attempt(target);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group is changed first, because after setuid() the process no longer has the
            // right to do it. _exit() skips destructors and exit handlers, so the child neither
            // deletes the parent's temporary folder nor prints test output twice.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(attempt(target));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Codes 3 (user not changed) and 4 (child ended abnormally) match neither expected value,
        // so a broken setup cannot pass as a refusal or a replacement.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    };
    EXPECT_EQ(asOtherUser(readOnly), 0);
    EXPECT_EQ(contentsOf(readOnly), "protected");
    EXPECT_EQ(asOtherUser(writable), 1);
    EXPECT_EQ(contentsOf(writable), "new");
    EXPECT_EQ(filesIn(dir.path()).size(), 2);
}

TEST(checkNotSameFile, RefusesTheInputUnderAnyName)
{
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("x.bmp"));
    writeFile(imagePath, "image");
    ASSERT_TRUE(QFile::link(imagePath, dir.filePath(QStringLiteral("link.bmp"))));
    // A hard link is a second name for the same file with no path leading back to the first, so
    // comparing resolved paths cannot detect it.
    ASSERT_EQ(::link(imagePath.toLocal8Bit().constData(),
                     dir.filePath(QStringLiteral("hard.bmp")).toLocal8Bit().constData()),
              0);
    // The folder must exist for "sub/../x.bmp" to resolve to the image.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    struct Case
    {
        QString target;
        bool same;
    };
    const Case cases[] = {
        {imagePath, true},
        {dir.filePath(QStringLiteral("link.bmp")), true},
        {dir.filePath(QStringLiteral("hard.bmp")), true},
        {dir.filePath(QStringLiteral("sub/../x.bmp")), true},
        {dir.filePath(QStringLiteral("y.bmp")), false}, // does not exist
        {dir.filePath(QStringLiteral("sub")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        if (c.same) {
            try {
                checkNotSameFile(c.target, imagePath);
                ADD_FAILURE() << "not refused";
            } catch (const TalvorinError &e) {
                EXPECT_NE(std::string(e.what()).find("it is the image being converted"), std::string::npos)
                    << e.what();
            }
        } else {
            // A target that does not exist yet cannot be the image, so it must pass without an
            // error.
            EXPECT_NO_THROW(checkNotSameFile(c.target, imagePath));
        }
    }
}

TEST(saveRelief, RefusesToOverwriteItsImage)
{
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("x.bmp"));
    writeFile(imagePath, "the image");
    const Bild b = testImage(8, 8);
    for (FileFormat format : {FileFormat::IGES, FileFormat::STL, FileFormat::StlBinary}) {
        // The pixels come from b and the file holds plain text, so the refusal cannot depend on
        // decoding the image; the path is simply given as both target and source.
        EXPECT_THROW(saveRelief(ReliefInput{b, 1.0, 0, 76}, ReliefOptions{}, format, imagePath, imagePath),
                     TalvorinError);
        // Checked after each format, so damage done by one writer is reported under its own round.
        EXPECT_EQ(contentsOf(imagePath), "the image");
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("x.bmp")});
}

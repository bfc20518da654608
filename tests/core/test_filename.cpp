// SPDX-License-Identifier: GPL-3.0-or-later
// File names byte for byte: the lossless decoding of the file system's bytes, and the load and
// the output file reaching exactly the file a name that is not UTF-8 names.
#include "filename.h"

#include "bytefolder.h"
#include "imageload.h"
#include "outputfile.h"
#include "talvorinerror.h"
#include "testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names that are not UTF-8, or barely are: Latin-1 letters, a stray continuation byte, a cut
// sequence, an overlong '/', a UTF-16 surrogate in UTF-8 form (U+DCE8: the very code unit a
// kept 0xE8 becomes), a four-byte character, and ordinary UTF-8.
const QByteArray kNames[] = {
    QByteArray("caf\xE8"),
    QByteArray("caf\xE9"),
    QByteArray("\x80x"),
    QByteArray("caf\xC3"),
    QByteArray("\xC0\xAF"),
    QByteArray("\xED\xB3\xA8"),
    QByteArray("\xF0\x9F\x98\x80"),
    QByteArray("caf\xC3\xA9"),
    QByteArray("\xFF\xFE"),
    QByteArray("plain"),
};

std::set<std::string> namesIn(const QByteArray &folder)
{
    std::set<std::string> names;
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    ::closedir(d);
    return names;
}

std::string hex(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

} // namespace

TEST(FileName, EveryByteStringComesBackExactly)
{
    // All strings of one and two bytes, and of three bytes from a start byte of a longer
    // sequence, then random strings: decoding keeps every byte, and the decoded name gives the
    // same bytes back (toBytes accepts it).
    std::vector<QByteArray> all;
    for (int a = 1; a < 256; ++a) {
        all.push_back(QByteArray(1, char(a)));
        for (int b = 1; b < 256; ++b) {
            const char two[] = {char(a), char(b)};
            all.push_back(QByteArray(two, 2));
            if (a >= 0xE0 && a <= 0xF4 && b >= 0x80 && b <= 0xBF)
                for (int c : {0x41, 0x80, 0xBF, 0xC3}) {
                    const char three[] = {char(a), char(b), char(c)};
                    all.push_back(QByteArray(three, 3));
                }
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        QByteArray b(int(random() % 12) + 1, '\0');
        for (char &c : b)
            c = char(random() % 255 + 1);
        all.push_back(b);
    }
    for (const QByteArray &bytes : all) {
        const QString name = FileName::fromBytes(bytes);
        const std::optional<QByteArray> back = FileName::toBytes(name);
        ASSERT_TRUE(back.has_value()) << hex(bytes);
        ASSERT_EQ(*back, bytes) << hex(bytes);
        ASSERT_EQ(FileName::bytes(name), bytes) << hex(bytes);
    }
}

TEST(FileName, Utf8ReadsAsQtReadsItAndOtherBytesAreKept)
{
    EXPECT_EQ(FileName::fromBytes("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(FileName::fromBytes("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80"));
    // Qt makes both of these "caf\uFFFD"; here they stay two names.
    EXPECT_EQ(QString::fromLocal8Bit("caf\xE8"), QString::fromLocal8Bit("caf\xE9")) << "Qt's loss";
    EXPECT_NE(FileName::fromBytes("caf\xE8"), FileName::fromBytes("caf\xE9"));
    EXPECT_EQ(FileName::fromBytes("caf\xE8"), QStringLiteral("caf") + QChar(0xDCE8));
    // The UTF-8 form of U+DCE8 is not UTF-8: its three bytes are kept, not read as U+DCE8.
    EXPECT_EQ(FileName::fromBytes("\xED\xB3\xA8").size(), 3);
    EXPECT_NE(FileName::fromBytes("\xED\xB3\xA8"), FileName::fromBytes("\xE8"));
}

TEST(FileName, NamesWithoutExactBytesAreRefusedNotChanged)
{
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"a lone high surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")},
        {"a lone low surrogate that is no kept byte", QStringLiteral("a") + QChar(0xDC10)},
        {"a NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        // Two kept bytes that together are UTF-8 ("è"): those bytes name "cafè", another name.
        {"kept bytes forming a character", QStringLiteral("caf") + QChar(0xDCC3) + QChar(0xDCA8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FileName::toBytes(c.text).has_value());
    }
    QTemporaryDir dir;
    const QString bad = dir.path() + QStringLiteral("/a") + QChar(0xD800) + QStringLiteral(".png");
    try {
        (void)load(bad, {});
        ADD_FAILURE() << "loaded";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find(FileName::unrepresentableReason()), std::string::npos)
            << e.what();
    }
    try {
        OutputFile f(dir.path() + QStringLiteral("/a") + QChar(0xD800) + QStringLiteral(".stl"));
        ADD_FAILURE() << "opened";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find(FileName::unrepresentableReason()), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << "no file under a changed name";
}

TEST(FileName, AbsoluteKeepsTheBytesOfTheCurrentFolder)
{
    ByteFolder dir;
    const QByteArray folder = dir.path() + "/dir\xE8";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.constData()), 0);
    const QString a = FileName::absolute(FileName::fromBytes("x\xE9.png"));
    const QString up = FileName::absolute(QStringLiteral("../y.png"));
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(FileName::bytes(a), folder + "/x\xE9.png");
    EXPECT_EQ(FileName::bytes(up), dir.path() + "/y.png");
    EXPECT_EQ(FileName::absolute(QStringLiteral("/a/./b/../c")), QStringLiteral("/a/c"));
}

TEST(FileName, ImagesAndOutputFilesAreReachedByTheirOwnBytes)
{
    // Before, "caf\xE8.png" "did not exist" and "caf\xE8.stl" and "caf\xE9.stl" were both
    // written as "caf\xEF\xBF\xBD.stl": the second replaced the first.
    for (OutputFile::BackEnd backEnd : {OutputFile::BackEnd::BuildDefault, OutputFile::BackEnd::Portable}) {
        SCOPED_TRACE(backEnd == OutputFile::BackEnd::Portable ? "portable" : "build default");
        ByteFolder dir;
        const QByteArray &root = dir.path();
        // A bitmap that is not an image reads as "not a valid bitmap": the file was found.
        std::set<std::string> expected;
        for (const QByteArray &n : kNames) {
            const QByteArray folder = root + "/" + n;
            ASSERT_EQ(::mkdir(folder.constData(), 0700), 0) << hex(n);
            expected.insert(n.toStdString());
            const QString target = FileName::fromBytes(folder + "/" + n + ".stl");
            for (const char *contents : {"first", "second"}) {
                OutputFile f(target, backEnd);
                f.writeAt(0, contents, std::strlen(contents));
                f.commitFile();
            }
            EXPECT_EQ(namesIn(folder), std::set<std::string>{(n + ".stl").toStdString()}) << hex(n);
            const int fd = ::open((folder + "/" + n + ".stl").constData(), O_RDONLY);
            ASSERT_GE(fd, 0) << hex(n);
            char buffer[16] = {};
            EXPECT_EQ(::read(fd, buffer, sizeof buffer), 6);
            ::close(fd);
            EXPECT_STREQ(buffer, "second");
            // The image under the same name is found: the load fails only for its contents.
            const QString image = FileName::fromBytes(folder + "/" + n + ".bmp");
            const int w = ::open(FileName::bytes(image).constData(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(w, 0);
            ASSERT_EQ(::write(w, "not a bitmap", 12), 12);
            ::close(w);
            try {
                (void)load(image, {});
                ADD_FAILURE() << "loaded";
            } catch (const TalvorinError &e) {
                const std::string message = e.what();
                EXPECT_NE(message.find("\"" + (folder + "/" + n + ".bmp").toStdString() + "\""),
                          std::string::npos)
                    << "the message names the file by its bytes: " << message;
                EXPECT_NE(message.find("not a valid bitmap"), std::string::npos) << message;
            }
        }
        EXPECT_EQ(namesIn(root), expected) << "every name its own folder, none changed";
    }
}

TEST(OutputFileTarget, ALinkToAPipeIsNotAFile)
{
    // `-o /dev/stdout` into a pipe said: the folder "" does not exist.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QString target = QStringLiteral("/proc/self/fd/%1").arg(fds[1]);
    for (OutputFile::BackEnd backEnd : {OutputFile::BackEnd::BuildDefault, OutputFile::BackEnd::Portable}) {
        try {
            OutputFile f(target, backEnd);
            ADD_FAILURE() << "a pipe was accepted";
        } catch (const TalvorinError &e) {
            EXPECT_EQ(std::string(e.what()), "Cannot save \"" + target.toStdString() +
                                                 "\": it is a device or a pipe, not an ordinary file: the "
                                                 "output must be a file.");
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

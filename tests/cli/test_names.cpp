// SPDX-License-Identifier: GPL-3.0-or-later
// File names that are not UTF-8, given to the converter as raw bytes under several locales:
// every name reaches the file system and the messages byte for byte.
#include "bytefolder.h"
#include "testimages.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct RawRun
{
    int code = -1;
    QByteArray out, err;
};

/// Runs the converter with arguments given as bytes (QProcess would encode them as UTF-8), in
/// `folder`, with LC_ALL and LANG set to `locale`.
RawRun runRaw(const std::vector<QByteArray> &args, const QByteArray &locale, const QByteArray &folder)
{
    std::vector<QByteArray> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0)
            env.emplace_back(*e);
    env.push_back("LC_ALL=" + locale);
    env.push_back("LANG=" + locale);
    std::vector<char *> envp, argv;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    QByteArray binary(CLI_BINARY);
    std::vector<QByteArray> argsCopy = args;
    argv.push_back(binary.data());
    for (QByteArray &a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (::chdir(folder.constData()) != 0)
            ::_exit(127);
        ::execve(binary.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    RawRun r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray *into[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, 120000) <= 0)
            break;
        for (int i = 0; i < 2; ++i)
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    into[i]->append(buffer, n);
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::set<QByteArray> namesIn(const QByteArray &folder)
{
    std::set<QByteArray> names;
    if (DIR *d = ::opendir(folder.constData())) {
        while (const dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(QByteArray(e->d_name));
        ::closedir(d);
    }
    return names;
}

void writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path.toHex().toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

bool localeInstalled(const char *name)
{
    locale_t l = ::newlocale(LC_ALL_MASK, name, locale_t(0));
    if (!l)
        return false;
    ::freelocale(l);
    return true;
}

std::string shown(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

} // namespace

TEST(CliNames, NamesGoToTheFileSystemAndTheMessagesByteForByte)
{
    // Before: an input "caf\xE8.png" "did not exist", and "-o caf\xE8.stl" and
    // "-o caf\xE9.stl" both wrote "caf\xEF\xBF\xBD.stl", under every locale.
    const QByteArray names[] = {
        "caf\xE8",      // Latin-1 è
        "caf\xE9",      // Latin-1 é: must stay apart from è
        "caf\xC3\xA9",  // UTF-8 é
        "\x80x",        // a stray continuation byte
        "caf\xC3",      // a sequence cut short
        "\xC0\xAF",     // an overlong '/'
        "\xED\xB3\xA8", // U+DCE8 in UTF-8 form, which is not UTF-8
        "\xF0\x9F\x98\x80",
        "\xFF",
        "plain",
    };
    const QByteArray png =
        encodedImage(paintedImage(4, 3, [](int x, int y) { return grayRgb(40 * x + 20 * y); }), "PNG");
    int tested = 0;
    for (const char *locale : {"C", "C.UTF-8", "de_DE.UTF-8", "de_DE.ISO-8859-1"}) {
        if (!localeInstalled(locale)) {
            std::printf(
                "[  NOTE    ] locale %s is not installed here (make setup generates it): not tested\n",
                locale);
            continue;
        }
        ++tested;
        SCOPED_TRACE(locale);
        ByteFolder dir;
        const QByteArray &root = dir.path();
        for (const char *sub : {"/in", "/out", "/batch"})
            ASSERT_EQ(::mkdir(root + sub, 0700), 0);
        std::vector<QByteArray> batch;
        std::set<QByteArray> expectedOut, expectedBatch;
        for (const QByteArray &n : names) {
            SCOPED_TRACE(shown(n));
            const QByteArray image = "in/" + n + ".png";
            writeBytes(root + "/" + image, png);
            batch.push_back(image);

            // Input and output named by the bytes.
            const QByteArray target = "out/" + n + ".stl";
            const RawRun convert = runRaw({image, "-o", target}, locale, root);
            EXPECT_EQ(convert.code, 0) << convert.err.toStdString();
            EXPECT_EQ(convert.out, "STL File " + target + " saved with 30 surfaces\n") << shown(convert.out);
            EXPECT_EQ(convert.err, "");
            expectedOut.insert(n + ".stl");
            expectedBatch.insert(n + ".stl");

            // --info names the image by its absolute path's bytes.
            const RawRun info = runRaw({image, "--info"}, locale, root);
            EXPECT_EQ(info.code, 0) << info.err.toStdString();
            EXPECT_TRUE(info.out.startsWith("Image:             " + root + "/" + image + "\n"))
                << shown(info.out.left(120));

            // A missing image is named as it was given.
            const QByteArray missing = "in/" + n + "-missing.png";
            const RawRun gone = runRaw({missing, "-o", "out/x.stl"}, locale, root);
            EXPECT_EQ(gone.code, 1);
            EXPECT_EQ(gone.err, "error: Cannot read image \"" + missing + "\": the file does not exist.\n")
                << shown(gone.err);

            // A folder of such a name as the output's folder.
            ASSERT_EQ(::mkdir(root + "/out/" + n + ".d", 0700), 0);
            const RawRun inFolder = runRaw({image, "-o", "out/" + n + ".d/r.igs"}, locale, root);
            EXPECT_EQ(inFolder.code, 0) << inFolder.err.toStdString();
            EXPECT_EQ(namesIn(root + "/out/" + n + ".d"), std::set<QByteArray>{"r.igs"});
            expectedOut.insert(n + ".d");
        }
        // Several images into one folder: each under its own name, none taken for another.
        std::vector<QByteArray> args = batch;
        for (const char *a : {"-O", "batch", "--format", "stl"})
            args.emplace_back(a);
        const RawRun many = runRaw(args, locale, root);
        EXPECT_EQ(many.code, 0) << many.err.toStdString();
        EXPECT_EQ(many.err, "");
        for (const QByteArray &n : names)
            EXPECT_TRUE(many.out.contains("STL File batch/" + n + ".stl saved with 30 surfaces\n"))
                << shown(n) << ": " << shown(many.out);
        EXPECT_EQ(namesIn(root + "/out"), expectedOut);
        EXPECT_EQ(namesIn(root + "/batch"), expectedBatch);
    }
    EXPECT_GE(tested, 2) << "C and C.UTF-8 are always there";
}

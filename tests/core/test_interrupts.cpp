// SPDX-License-Identifier: GPL-3.0-or-later
// A cancel (the window's Abort, a signal in the converter) at every stage of a save that writes:
// while the adaptive mesh's triangles are written, while bytes go to the file, during the 3MF's
// splice, the final sync and up to the rename. And the 3MF's scratch file: its errors and where
// it lies.
#include "outputfile.h"

#include "meshwriter.h"
#include "save.h"
#include "savepoints.h"
#include "talvorinerror.h"
#include "testfiles.h"
#include "testhelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A missing file reads as "<missing>", never as the empty contents a test may expect.
QByteArray contentsOf(const QString &path)
{
    return readFile(path, QByteArrayLiteral("<missing>"));
}

// Noise: the adaptive mesh keeps nearly every pixel, so it has many triangles.
Bild noise(int w, int h)
{
    Bild b(w, h);
    std::uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            b.setPixel(x, y, Grau2Color(std::uint8_t(s >> 24)));
        }
    return b;
}

ReliefInput inputOf(const Bild &b)
{
    return {b, double(b.width()) / double(b.height()), 0, 255};
}

// Sets the test points' hook for the life of the object.
struct HookAt
{
    explicit HookAt(SavePoints::Hook hook) { SavePoints::setHook(std::move(hook)); }
    ~HookAt() { SavePoints::setHook({}); }
    HookAt(const HookAt &) = delete;
    HookAt &operator=(const HookAt &) = delete;
};

// Counts what the writer gets.
class CountingWriter : public MeshWriter
{
public:
    void begin(const MeshPlan &) override { calls += "b"; }
    void face(const TReal3DFace &) override { ++pieces; }
    void triangle(const Triangle &) override { ++pieces; }
    void finish() override { calls += "F"; }
    void cancel() override { calls += "C"; }
    std::string calls;
    long long pieces = 0;
};

} // namespace

TEST(writeMesh, AdaptiveMeshAsksTheProgressWhileItsTrianglesAreWritten)
{
    // The adaptive mesh's triangles span many rows, so they come in no row order: they ask the
    // progress every kPiecesPerAsk triangles and after the last one, with the share written as
    // rows. Before, they asked nothing, and a cancel after the meshing was never seen.
    const Bild b = noise(300, 150);
    const ReliefInput in = inputOf(b);
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "relief");
        ReliefOptions o;
        o.adaptive = true;
        o.maxDeviation = 0;
        o.solid = solid;
        ReliefMesh<TColor> mesh(in, o);
        ASSERT_TRUE(mesh.prepare());
        const long long triangles = mesh.faceCount();
        ASSERT_GT(triangles, 4 * (long long)kPiecesPerAsk);

        // Going through: asked now and then, with rows that grow to all of them.
        CountingWriter all;
        std::vector<int> rows;
        const ReliefResult done = writeMesh(mesh, all, [&](int r, int total) {
            EXPECT_EQ(total, 149);
            rows.push_back(r);
            return true;
        });
        EXPECT_FALSE(done.cancelled);
        EXPECT_EQ(all.calls, "bF");
        EXPECT_EQ(all.pieces, triangles);
        ASSERT_GE(rows.size(), std::size_t(4));
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        EXPECT_EQ(rows.back(), 149);

        // Cancelled at the first question: within one batch of triangles, no walls, no finish.
        CountingWriter stopped;
        int asked = 0;
        const ReliefResult r = writeMesh(mesh, stopped, [&](int, int) {
            ++asked;
            return false;
        });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(stopped.calls, "bC");
        EXPECT_LE(stopped.pieces, (long long)kPiecesPerAsk);
    }
}

TEST(writeMesh, CancelWhileCountingEndsBeforeBegin)
{
    // IGES needs the face count before its first line: the counting pass asks the progress too
    // (at row 0: it moves no bar), and a cancel there leaves the writer without any call.
    class Counted : public CountingWriter
    {
    public:
        bool needsFaceCount() const override { return true; }
    };
    const Bild b = noise(40, 30);
    const ReliefInput in = inputOf(b);
    for (bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "adaptive" : "pixel walk");
        ReliefOptions o;
        o.adaptive = adaptive;
        ReliefMesh<TColor> mesh(in, o);
        ASSERT_TRUE(mesh.prepare());
        Counted w;
        std::vector<int> rows;
        const ReliefResult r = writeMesh(mesh, w, [&](int done, int) {
            rows.push_back(done);
            return false;
        });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(w.calls, "");
        EXPECT_EQ(rows, std::vector<int>{0});
    }
}

namespace {

struct SaveCase
{
    const char *name;
    FileFormat format;
    bool adaptive;
    bool solid;
};

const SaveCase kSaveCases[] = {
    {"IGES", FileFormat::IGES, false, false},
    {"IGES adaptive", FileFormat::IGES, true, false},
    {"STL", FileFormat::STL, false, false},
    {"STL adaptive", FileFormat::STL, true, false},
    {"STL adaptive solid", FileFormat::STL, true, true},
    {"binary STL adaptive", FileFormat::StlBinary, true, false},
    {"binary STL solid", FileFormat::StlBinary, false, true},
    {"3MF solid", FileFormat::ThreeMf, false, true},
    {"3MF adaptive solid", FileFormat::ThreeMf, true, true},
    {"IGES surface", FileFormat::IgesSurface, false, false},
    {"IGES surface solid", FileFormat::IgesSurface, false, true},
    {"STEP", FileFormat::Step, false, false},
    {"STEP solid", FileFormat::Step, false, true},
};

} // namespace

TEST(saveRelief, CancelAtEveryWritingStageUpToTheRenameKeepsTheOldFile)
{
    // The window's save and the converter's both go through saveRelief with a progress; a cancel
    // that comes while the file is written (here at its first block, after the adaptive mesh is
    // made and every row is walked), during the 3MF's splice, the final sync or just before the
    // rename abandons the file: the old one stays, nothing is left. After the rename the save is
    // committed: the new file is in place and the run is not cancelled.
    QTemporaryDir dir;
    const Bild b = noise(64, 48);
    const ReliefInput in = inputOf(b);
    for (const SaveCase &c : kSaveCases) {
        ReliefOptions o;
        o.adaptive = c.adaptive;
        o.maxDeviation = 0;
        o.solid = c.solid;
        o.values.Nachkommastellen = 9; // the ASCII solid needs its digits
        const QString target = dir.filePath(QStringLiteral("r") + formatInfo(c.format).extension());
        for (const char *point : {"first-write", "3mf-splice", "sync", "before-rename", "after-rename"}) {
            if (std::string(point) == "3mf-splice" && c.format != FileFormat::ThreeMf)
                continue;
            SCOPED_TRACE(std::string(c.name) + " at " + point);
            writeFile(target, "previous");
            bool cancel = false, reached = false;
            const HookAt hook([&](std::string_view p) {
                if (p == point)
                    reached = cancel = true;
            });
            const ReliefResult r = saveRelief(in, o, c.format, target, QStringLiteral("/img/noise.bmp"),
                                              [&](int, int) { return !cancel; });
            EXPECT_TRUE(reached);
            const bool committed = std::string(point) == "after-rename";
            EXPECT_EQ(r.cancelled, !committed);
            if (committed)
                EXPECT_NE(contentsOf(target), "previous");
            else
                EXPECT_EQ(contentsOf(target), "previous");
            EXPECT_EQ(filesIn(dir.path()), QStringList{QFileInfo(target).fileName()});
        }
        QFile::remove(target);
    }
}

// Every test of the file's behaviour runs with each back end this build has.
class CommitTest : public testing::TestWithParam<OutputFile::BackEnd>
{
};

INSTANTIATE_TEST_SUITE_P(BackEnds, CommitTest,
                         testing::Values(OutputFile::BackEnd::BuildDefault, OutputFile::BackEnd::Portable),
                         [](const testing::TestParamInfo<OutputFile::BackEnd> &p) {
                             return p.param == OutputFile::BackEnd::Portable ? "Portable" : "BuildDefault";
                         });

TEST_P(CommitTest, NotWantedBeforeTheRenameKeepsTheOldFile)
{
    // The file asks whether it is still wanted before each write, after the last one and after
    // the sync; "no" throws SaveCancelled and the destructor takes the temporary file away. The
    // rename is one step: a "no" after it changes nothing.
    QTemporaryDir dir;
    for (bool existing : {true, false}) {
        const QString target = dir.filePath(existing ? QStringLiteral("old.stl") : QStringLiteral("new.stl"));
        for (const char *point : {"first-write", "sync", "before-rename", "after-rename"}) {
            SCOPED_TRACE(std::string(existing ? "replacing, " : "new file, ") + point);
            if (existing)
                writeFile(target, "previous");
            bool wanted = true;
            const HookAt hook([&](std::string_view p) {
                if (p == point)
                    wanted = false;
            });
            bool cancelled = false;
            try {
                OutputFile f(target, GetParam());
                f.setStillWanted([&] { return wanted; });
                const std::string text(10000, 'x');
                f.writeAt(0, text.data(), text.size());
                f.commitFile();
            } catch (const SaveCancelled &) {
                cancelled = true;
            }
            const bool committed = std::string(point) == "after-rename";
            EXPECT_EQ(cancelled, !committed);
            if (committed)
                EXPECT_EQ(contentsOf(target), QByteArray(10000, 'x'));
            else
                EXPECT_EQ(contentsOf(target), existing ? QByteArray("previous") : QByteArray("<missing>"));
            EXPECT_EQ(filesIn(dir.path()).size(), existing || committed ? 1 : 0)
                << filesIn(dir.path()).join(QLatin1Char(' ')).toStdString();
            QFile::remove(target);
        }
    }
}

TEST(ThreeMfScratch, FullDiskSaysCannotSaveTheTarget)
{
    // The triangles wait, deflated, in a scratch file beside the target, which fills before the
    // package does. A full disk there (a file-size limit stands in) is the target's error in the
    // documented form, with the reason, not "Cannot write the temporary file ".../.talvorin-3mf-
    // ...": Unknown error."; the old file stays and nothing is left.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.3mf"));
    writeFile(target, "previous");
    const Bild b = noise(600, 400);
    ReliefOptions o;
    o.solid = true;

    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit smallLimit = oldLimit;
    smallLimit.rlim_cur = 512 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &smallLimit), 0);
    std::string msg;
    try {
        saveRelief(inputOf(b), o, FileFormat::ThreeMf, target, QStringLiteral("/img/noise.bmp"));
    } catch (const TalvorinError &e) {
        msg = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(msg, "Cannot save \"" + target.toStdString() + "\": writing failed (the disk is full).");
    EXPECT_EQ(contentsOf(target), "previous");
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("big.3mf")});
}

TEST(ThreeMfScratch, LiesBesideTheFileALinkLeadsTo)
{
    // A .3mf target that is a symbolic link in a folder we may not write, leading into one we
    // may: the file behind the link is replaced, as for STL, and the triangles wait beside it,
    // not in the link's folder. Root may write any folder, so as root the save runs in a child
    // as user "nobody".
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString ro = dir.filePath(QStringLiteral("ro")), rw = dir.filePath(QStringLiteral("rw"));
    ASSERT_TRUE(QDir().mkdir(ro) && QDir().mkdir(rw));
    ASSERT_EQ(::chmod(QFile::encodeName(rw).constData(), 0777), 0);
    const Bild b = noise(30, 20);
    ReliefOptions o;
    o.solid = true;
    for (FileFormat format : {FileFormat::STL, FileFormat::ThreeMf}) {
        const QString ext = formatInfo(format).extension();
        SCOPED_TRACE(ext.toStdString());
        const QString real = rw + QStringLiteral("/real") + ext, link = ro + QStringLiteral("/link") + ext;
        writeFile(real, "previous");
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0666), 0);
        ASSERT_TRUE(QFile::link(real, link));
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);

        // 0: saved, 1: an error, 2: the child could not become "nobody".
        const auto save = [&] {
            try {
                saveRelief(inputOf(b), o, format, link, QStringLiteral("/img/noise.bmp"));
                return 0;
            } catch (const TalvorinError &e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 1;
            }
        };
        int result = 0;
        if (::geteuid() != 0) {
            result = save();
        } else {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(2);
                ::_exit(save());
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
        }
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0755), 0);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
        EXPECT_NE(contentsOf(real), "previous");
        EXPECT_EQ(filesIn(ro), QStringList{QStringLiteral("link") + ext});
        EXPECT_EQ(filesIn(rw), QStringList{QStringLiteral("real") + ext});
        QFile::remove(link);
        QFile::remove(real);
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfile.h"

#include "filebackend.h"
#include "filename.h"
#include "savepoints.h"
#include "talvorinerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace {

// Names go to the file system, and into messages, byte for byte (filename.h).
std::string local(const QString &s)
{
    return FileName::text(s);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void throwSaveError(const QString &named, const char *what, int err)
{
    std::string text = "Cannot save \"" + local(named) + "\": " + what;
    if (err != 0)
        text += " (" + writeFailureReason(err) + ")";
    throw TalvorinError(text + ".");
}

void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(local(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

QString shortTempPath(const QString &folder)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QStringLiteral("/.tv");
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
    return folder + name;
}

namespace {

// What a save may replace, decided before anything is created.
SaveTarget checkTarget(const QString &target)
{
    const auto refuse = [&](const std::string &why) {
        throw TalvorinError("Cannot save \"" + local(target) + "\": " + why + ".");
    };
    // Not a file: a device, or a pipe, also through a link such as /dev/stdout.
    const char *const notAFile = "it is a device or a pipe, not an ordinary file: the output must be a file";
#ifdef Q_OS_UNIX
    // Looked at through its bytes: QFileInfo would look at another name when the name is not
    // UTF-8 (filename.h).
    const std::optional<QByteArray> name = FileName::toBytes(target);
    if (!name)
        refuse(FileName::unrepresentableReason());
    SaveTarget t;
    t.named = target;
    t.path = FileName::absolute(target);
    struct stat link
    {
    }, st{};
    const bool isLink = ::lstat(name->constData(), &link) == 0 && S_ISLNK(link.st_mode);
    t.exists = ::stat(name->constData(), &st) == 0;
    if (isLink) {
        // Saving over a link saves into the file it points to, and the link stays a link. A
        // link that leads to no file is refused: replacing it would turn it into a file.
        if (!t.exists) {
            if (errno == ELOOP)
                refuse("it is a symbolic link that leads round in a loop");
            std::vector<char> to(std::size_t(link.st_size > 0 ? link.st_size : 4096) + 1);
            const ssize_t n = ::readlink(name->constData(), to.data(), to.size() - 1);
            QString leadsTo = FileName::fromBytes(QByteArrayView(to.data(), n > 0 ? n : 0));
            if (!leadsTo.startsWith(QLatin1Char('/')))
                leadsTo = t.path.left(t.path.lastIndexOf(QLatin1Char('/')) + 1) + leadsTo;
            refuse("it is a symbolic link to \"" + local(QDir::cleanPath(leadsTo)) +
                   "\", which does not exist");
        }
    }
    if (t.exists && S_ISDIR(st.st_mode))
        refuse("it is a folder, not a file");
    if (t.exists && !S_ISREG(st.st_mode))
        refuse(notAFile);
    if (isLink) {
        char *canonical = ::realpath(name->constData(), nullptr);
        if (!canonical)
            refuse(std::string("the file it links to cannot be found (") + std::strerror(errno) + ")");
        t.path = FileName::fromBytes(QByteArrayView(canonical));
        std::free(canonical);
    }
    const qsizetype slash = t.path.lastIndexOf(QLatin1Char('/'));
    t.folder = slash <= 0 ? QStringLiteral("/") : t.path.left(slash);
    // Like cp: a file we may not write is not replaced, even where its folder would let us.
    if (t.exists && ::access(FileName::bytes(t.path).constData(), W_OK) != 0)
        refuse("the file is read-only (Permission denied)");
    struct stat folder
    {
    };
    if (::stat(FileName::bytes(t.folder).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        refuse("the folder \"" + local(t.folder) + "\" does not exist");
    return t;
#else
    QFileInfo info(target);
    if (info.isSymLink()) {
        if (!info.exists()) {
            std::error_code ec;
            (void)std::filesystem::status(std::filesystem::path(local(target)), ec);
            if (ec == std::errc::too_many_symbolic_link_levels)
                refuse("it is a symbolic link that leads round in a loop");
            refuse("it is a symbolic link to \"" + local(info.symLinkTarget()) + "\", which does not exist");
        }
        info = QFileInfo(info.canonicalFilePath());
    }
    if (info.isDir())
        refuse("it is a folder, not a file");
    SaveTarget t;
    t.named = target;
    t.path = info.absoluteFilePath();
    t.folder = info.absolutePath();
    t.exists = info.exists();
    if (t.exists) {
        if (!info.isFile())
            refuse(notAFile);
        if (!info.isWritable())
            refuse("the file is read-only (Permission denied)");
    }
    if (!QFileInfo(t.folder).isDir())
        refuse("the folder \"" + local(t.folder) + "\" does not exist");
    return t;
#endif
}

// The portable back end: a file with a short random name beside the target, written through
// QFile and renamed over the target when complete.
class PortableFile : public FileBackEnd
{
public:
    explicit PortableFile(const SaveTarget &t) : m_target(t)
    {
        for (int attempt = 0;; ++attempt) {
            m_tempPath = shortTempPath(t.folder);
#ifdef Q_OS_UNIX
            // Created through the name's bytes (filename.h), then handed to QFile.
            const int fd = ::open(FileName::bytes(m_tempPath).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                if (m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                                QFileDevice::AutoCloseHandle))
                    break;
                ::close(fd);
                ::unlink(FileName::bytes(m_tempPath).constData());
                refuse("cannot create a file in its folder");
            }
            // A name already taken: draw again; anything else is the folder's fault.
            if (errno != EEXIST || attempt == 100)
                throwSaveError(t.named, "cannot create a file in its folder", errno);
#else
            m_file.setFileName(m_tempPath);
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                break;
            // A name already taken: draw again; anything else is the folder's fault.
            if (!m_file.exists() || attempt == 100)
                refuse("cannot create a file in its folder");
#endif
        }
        // The new file gets the permissions of the file it replaces; a new one those of any new file.
#ifdef Q_OS_UNIX
        struct stat st;
        if (t.exists && ::stat(FileName::bytes(t.path).constData(), &st) == 0)
            ::fchmod(m_file.handle(), st.st_mode & 07777);
#else
        if (t.exists)
            m_file.setPermissions(QFile::permissions(t.path));
#endif
    }
    ~PortableFile() override
    {
        if (!m_done) {
            m_file.close();
#ifdef Q_OS_UNIX
            ::unlink(FileName::bytes(m_tempPath).constData());
#else
            QFile::remove(m_tempPath);
#endif
        }
    }

    void writeAt(std::uint64_t position, const char *data, std::size_t size) override
    {
        if (!m_file.seek(qint64(position)))
            refuse("writing failed");
        // A short write (at a size limit, on a full disk) says nothing; the next one gives the reason.
        for (qint64 written = 0; written < qint64(size);) {
            const qint64 n = m_file.write(data + written, qint64(size) - written);
            if (n <= 0)
                refuse("writing failed");
            written += n;
        }
    }

    void sync() override
    {
        if (!m_file.flush())
            refuse("writing failed");
#if defined(Q_OS_UNIX)
        if (::fsync(m_file.handle()) != 0)
            throwSaveError(m_target.named, "writing failed", errno);
#elif defined(Q_OS_WIN)
        if (::_commit(m_file.handle()) != 0)
            throwSaveError(m_target.named, "writing failed", errno);
#endif
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            refuse("writing failed");
    }

    void publish() override
    {
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(local(m_tempPath)),
                                std::filesystem::path(local(m_target.path)), ec);
        if (ec)
            throwSaveError(m_target.named, "the finished file could not replace it", ec.value());
        m_done = true;
        syncFolder(m_target.folder);
    }

private:
    [[noreturn]] void refuse(const char *what) const
    {
        // QFile gives the system's text only; a full disk or a file-size limit reads as such.
        const QString reason = m_file.errorString();
        for (int err : {ENOSPC, EFBIG})
            if (reason == QString::fromLocal8Bit(std::strerror(err)))
                throwSaveError(m_target.named, what, err);
        throw TalvorinError("Cannot save \"" + local(m_target.named) + "\": " + what + " (" + local(reason) +
                            ").");
    }

    SaveTarget m_target;
    QString m_tempPath; // the temporary file's name
    QFile m_file;
    bool m_done = false;
};

} // namespace

std::unique_ptr<FileBackEnd> openPortableFile(const SaveTarget &target)
{
    return std::make_unique<PortableFile>(target);
}

OutputFile::OutputFile(const QString &path, BackEnd backEnd)
{
    const SaveTarget target = checkTarget(path);
    m_folder = target.folder;
#ifdef TALVORIN_DIRECT_IO
    if (backEnd == BackEnd::BuildDefault) {
        m_backEnd = openDirectFile(target);
        return;
    }
#endif
    (void)backEnd;
    m_backEnd = openPortableFile(target);
}

OutputFile::~OutputFile() = default;

void OutputFile::checkWanted() const
{
    if (m_stillWanted && !m_stillWanted())
        throw SaveCancelled();
}

void OutputFile::beforeWrite()
{
    if (!m_written) {
        m_written = true;
        SavePoints::reach("first-write");
    }
    checkWanted();
}

void OutputFile::writeAt(std::uint64_t position, const char *data, std::size_t size)
{
    beforeWrite();
    m_backEnd->writeAt(position, data, size);
}

Buffer OutputFile::handOver(std::uint64_t blockStart, Buffer block, std::size_t from, std::size_t to)
{
    beforeWrite();
    return m_backEnd->handOver(blockStart, std::move(block), from, to);
}

void OutputFile::drain()
{
    checkWanted();
    m_backEnd->waitForWrites();
}

void OutputFile::commitFile()
{
    // Up to the rename the save may still be abandoned: a cancel (a signal in the converter)
    // that comes while the last blocks are written, while the file is flushed to the disk, or
    // just before the rename keeps the old target. The sync itself cannot be interrupted; a
    // cancel during it is seen as soon as it returns.
    m_backEnd->waitForWrites();
    checkWanted();
    SavePoints::reach("sync");
    m_backEnd->sync();
    SavePoints::reach("before-rename");
    checkWanted();
    // One step: after it the new file is the target, whatever comes next.
    m_backEnd->publish();
    SavePoints::reach("after-rename");
}

void OutputFile::setStillWanted(std::function<bool()> stillWanted)
{
    m_stillWanted = std::move(stillWanted);
    if (m_stillWanted)
        m_backEnd->setWaitHook([this] { checkWanted(); });
    else
        m_backEnd->setWaitHook({});
}

void checkNotSameFile(const QString &target, const QString &source)
{
    if (target.isEmpty() || source.isEmpty())
        return;
    std::error_code ec;
    if (std::filesystem::equivalent(std::filesystem::path(local(target)),
                                    std::filesystem::path(local(source)), ec))
        throw TalvorinError("Cannot save \"" + local(target) + "\": it is the image being converted (\"" +
                            local(source) + "\").");
}

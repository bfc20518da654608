// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfile.h"

#include "talvorinerror.h"

#include <QFile>
#include <QFileInfo>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kA = Buffer::kAusrichtung;
constexpr std::uint64_t abwaerts(std::uint64_t v) { return v & ~(kA - 1); }
constexpr std::uint64_t aufwaerts(std::uint64_t v) { return (v + kA - 1) & ~(kA - 1); }

std::string lokal(const QString &s) { return QFile::encodeName(s).toStdString(); }

// Blocks waiting for the background writer; more only costs memory.
constexpr std::size_t kMaxWartend = 3;
// Background writer threads. One keeps the disk as busy as measurements here showed two to.
constexpr std::size_t kSchreiber = 1;

} // namespace

Buffer::Buffer(std::size_t capacity) : m_capacity(capacity)
{
    void *p = std::aligned_alloc(kAusrichtung, aufwaerts(capacity));
    if (!p)
        throw std::bad_alloc();
    m_data.reset(static_cast<char *>(p));
}

void Buffer::Free::operator()(char *p) const { std::free(p); }

Buffer Output::uebergeben(std::uint64_t blockStart, Buffer block, std::size_t from, std::size_t to)
{
    schreibeAn(blockStart + from, block.data() + from, to - from);
    return block;
}

void MemoryOutput::schreibeAn(std::uint64_t position, const char *data, std::size_t size)
{
    if (m_text.size() < position + size)
        m_text.resize(position + size, '\0');
    std::memcpy(m_text.data() + position, data, size);
}

// ---------------------------------------------------------------------------------------------

OutputFile::OutputFile(const QString &ziel) : m_ziel(ziel)
{
    QFileInfo info(ziel);
    // Saving over a link saves into the file it points to, and the link stays a link.
    if (info.isSymLink() && info.exists())
        info = QFileInfo(info.canonicalFilePath());
    if (info.isDir())
        throw TalvorinError("Cannot save \"" + lokal(ziel) + "\": it is a folder, not a file.");
    struct stat vorhanden;
    if (::stat(lokal(info.absoluteFilePath()).c_str(), &vorhanden) == 0 && !S_ISREG(vorhanden.st_mode))
        throw TalvorinError("Cannot save \"" + lokal(ziel) + "\": it is a device or a pipe, not an ordinary file.");
    const QFileInfo ordner(info.absolutePath());
    if (!ordner.isDir())
        throw TalvorinError("Cannot save \"" + lokal(ziel) + "\": the folder \"" + lokal(ordner.filePath()) +
                            "\" does not exist.");

    // The temporary file sits beside the target so that the final rename stays on one file
    // system and is atomic.
    std::string muster = lokal(info.absolutePath() + QLatin1String("/.") + info.fileName()) + ".talvorin-XXXXXX";
    m_fd = ::mkostemp(muster.data(), O_CLOEXEC);
    if (m_fd < 0)
        fehler("cannot create a file in its folder", errno);
    m_temp = QFile::decodeName(muster.c_str());
    m_endziel = info.absoluteFilePath();
    // A second handle for whole disk blocks; file systems without direct I/O refuse it and
    // everything goes through the first.
    m_fdDirekt = ::open(muster.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);

    // mkstemp makes the file private; give it the mode an ordinary new file (or the file it
    // replaces) would have.
    struct stat st;
    mode_t mode;
    if (::stat(lokal(info.absoluteFilePath()).c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(m_fd, mode);
}

OutputFile::~OutputFile()
{
    if (!m_threads.empty()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    if (m_fdDirekt >= 0)
        ::close(m_fdDirekt);
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_fertig && !m_temp.isEmpty())
        ::unlink(lokal(m_temp).c_str());
}

void OutputFile::fehler(const char *was, int err) const
{
    std::string text = "Cannot save \"" + lokal(m_ziel) + "\": " + was;
    if (err == ENOSPC || err == EFBIG || err == EDQUOT)
        text += " (the disk is full)";
    else if (err != 0)
        text += std::string(" (") + std::strerror(err) + ")";
    throw TalvorinError(text + ".");
}

int OutputFile::schreibeAlles(int fd, const char *data, std::size_t size, std::uint64_t position)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(position));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= std::size_t(n);
        position += std::uint64_t(n);
    }
    return 0;
}

void OutputFile::schreibeAn(std::uint64_t position, const char *data, std::size_t size)
{
    if (const int err = schreibeAlles(m_fd, data, size, position))
        fehler("writing failed", err);
}

int OutputFile::schreibeBlock(const Auftrag &a)
{
    const char *base = a.block.data();
    std::uint64_t pos = a.blockStart + a.from;
    const std::uint64_t end = a.blockStart + a.to;
    // Partial disk blocks at either end go through the page cache; the whole blocks between
    // them go straight to the disk. Memory and file positions agree modulo the block size.
    const std::uint64_t mitte0 = std::min(aufwaerts(pos), end);
    const std::uint64_t mitte1 = std::max(abwaerts(end), mitte0);
    if (int err = schreibeAlles(m_fd, base + (pos - a.blockStart), mitte0 - pos, pos))
        return err;
    pos = mitte0;
    if (mitte1 > pos && m_fdDirekt >= 0 && m_direkt) {
        int err = schreibeAlles(m_fdDirekt, base + (pos - a.blockStart), mitte1 - pos, pos);
        if (err == EINVAL) {
            // This file system takes no direct I/O after all: write through the cache from now on.
            m_direkt = false;
            err = 0;
        } else {
            pos = mitte1;
        }
        if (err)
            return err;
    }
    return schreibeAlles(m_fd, base + (pos - a.blockStart), end - pos, pos);
}

void OutputFile::schreiber()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_stop || !m_auftraege.empty(); });
        if (m_auftraege.empty())
            return; // stopped and nothing left
        Auftrag a = std::move(m_auftraege.front());
        m_auftraege.pop_front();
        ++m_beschaeftigt;
        const bool ueberspringen = m_stop || m_fehler != 0; // abandoned or failed: no more writing
        lock.unlock();
        const int err = ueberspringen ? 0 : schreibeBlock(a);
        lock.lock();
        if (err && !m_fehler)
            m_fehler = err;
        m_frei.push_back(std::move(a.block));
        --m_beschaeftigt;
        m_cv.notify_all();
    }
}

template <class Bedingung>
void OutputFile::warten(std::unique_lock<std::mutex> &lock, Bedingung fertig)
{
    // A slow disk must not freeze the window: while waiting for it, the caller's hook (the
    // window's event processing) runs every 50 ms.
    while (!m_cv.wait_for(lock, std::chrono::milliseconds(50), fertig)) {
        if (m_waitHook) {
            lock.unlock();
            m_waitHook();
            lock.lock();
        }
    }
}

void OutputFile::pruefeFehler()
{
    if (m_fehler)
        fehler("writing failed", m_fehler);
}

Buffer OutputFile::uebergeben(std::uint64_t blockStart, Buffer block, std::size_t from, std::size_t to)
{
    const std::size_t capacity = block.capacity();
    std::unique_lock lock(m_mutex);
    pruefeFehler();
    while (m_threads.size() < kSchreiber)
        m_threads.emplace_back(&OutputFile::schreiber, this);
    warten(lock, [&] { return m_auftraege.size() < kMaxWartend || m_fehler; });
    pruefeFehler();
    m_auftraege.push_back({blockStart, std::move(block), from, to});
    m_cv.notify_all();
    for (std::size_t i = 0; i < m_frei.size(); ++i)
        if (m_frei[i].capacity() == capacity) {
            Buffer p = std::move(m_frei[i]);
            m_frei.erase(m_frei.begin() + std::ptrdiff_t(i));
            return p;
        }
    lock.unlock();
    return Buffer(capacity);
}

void OutputFile::abwarten()
{
    std::unique_lock lock(m_mutex);
    warten(lock, [&] { return (m_auftraege.empty() && m_beschaeftigt == 0) || m_fehler; });
    pruefeFehler();
}

void OutputFile::uebernehmen()
{
    abwarten();
    if (::fdatasync(m_fd) != 0)
        fehler("writing failed", errno);
    if (m_fdDirekt >= 0) {
        ::close(m_fdDirekt);
        m_fdDirekt = -1;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fehler("writing failed", errno);
    if (::rename(lokal(m_temp).c_str(), lokal(m_endziel).c_str()) != 0)
        fehler("the finished file could not replace it", errno);
    m_fertig = true;
}

// ---------------------------------------------------------------------------------------------

OutputStream::OutputStream(Output &ausgabe, std::uint64_t start, std::size_t blockSize)
    : m_ausgabe(ausgabe), m_block(aufwaerts(blockSize)), m_blockStart(abwaerts(start)),
      m_begin(std::size_t(start - abwaerts(start))), m_used(m_begin)
{
}

void OutputStream::write(std::string_view text)
{
    std::size_t rest = text.size();
    const char *p = text.data();
    while (rest > 0) {
        const std::size_t chunk = std::min(rest, m_block.capacity() / 2);
        char *out = reserve(chunk);
        std::memcpy(out, p, chunk);
        m_used += chunk;
        p += chunk;
        rest -= chunk;
    }
}

void OutputStream::weiter(std::size_t n)
{
    // Hand on everything up to the last disk-block boundary; the few bytes after it move to the
    // front of the next block, so every block after the first starts on a boundary.
    const std::size_t cut = std::size_t(abwaerts(m_used));
    assert(cut > m_begin && n + (m_used - cut) <= m_block.capacity());
    (void)n;
    char rest[kA];
    const std::size_t restLen = m_used - cut;
    std::memcpy(rest, m_block.data() + cut, restLen);
    m_block = m_ausgabe.uebergeben(m_blockStart, std::move(m_block), m_begin, cut);
    std::memcpy(m_block.data(), rest, restLen);
    m_blockStart += cut;
    m_begin = 0;
    m_used = restLen;
}

void OutputStream::flush()
{
    if (m_used > m_begin)
        m_block = m_ausgabe.uebergeben(m_blockStart, std::move(m_block), m_begin, m_used);
    m_ausgabe.abwarten();
    m_blockStart += abwaerts(m_used);
    m_used = m_begin = std::size_t(m_used - abwaerts(m_used));
}

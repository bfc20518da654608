// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfile.h"

#include "error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void SpeicherAusgabe::schreibeAn(std::uint64_t position, const char *data, std::size_t size)
{
    if (m_text.size() < position + size)
        m_text.resize(position + size, '\0');
    std::memcpy(m_text.data() + position, data, size);
}

namespace {

std::string lokal(const QString &s) { return QFile::encodeName(s).toStdString(); }

} // namespace

AusgabeDatei::AusgabeDatei(const QString &ziel) : m_ziel(ziel)
{
    const QFileInfo info(ziel);
    if (info.isDir())
        throw TalvorinError("Cannot save \"" + lokal(ziel).append("\": it is a folder, not a file."));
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

    // mkstemp makes the file private; give it the mode an ordinary new file (or the file it
    // replaces) would have.
    struct stat st;
    mode_t mode;
    if (::stat(lokal(ziel).c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(m_fd, mode);
}

AusgabeDatei::~AusgabeDatei()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_fertig && !m_temp.isEmpty())
        ::unlink(lokal(m_temp).c_str());
}

void AusgabeDatei::fehler(const char *was, int err) const
{
    std::string text = "Cannot save \"" + lokal(m_ziel) + "\": " + was;
    if (err == ENOSPC)
        text += " (the disk is full)";
    else if (err != 0)
        text += std::string(" (") + std::strerror(err) + ")";
    throw TalvorinError(text + ".");
}

void AusgabeDatei::schreibeAn(std::uint64_t position, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size, off_t(position));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fehler("writing failed", errno);
        }
        if (n == 0)
            fehler("writing failed", ENOSPC);
        data += n;
        size -= std::size_t(n);
        position += std::uint64_t(n);
    }
}

void AusgabeDatei::uebernehmen()
{
    if (::fdatasync(m_fd) != 0)
        fehler("writing failed", errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fehler("writing failed", errno);
    if (::rename(lokal(m_temp).c_str(), lokal(m_ziel).c_str()) != 0)
        fehler("the finished file could not replace it", errno);
    m_fertig = true;
}

Strom::Strom(Ausgabe &ausgabe, std::uint64_t start, std::size_t puffer) : m_ausgabe(ausgabe), m_start(start)
{
    m_buf.resize(puffer);
}

void Strom::flush()
{
    if (m_used == 0)
        return;
    m_ausgabe.schreibeAn(m_start + m_flushed, m_buf.data(), m_used);
    m_flushed += m_used;
    m_used = 0;
}

void Strom::flushFor(std::size_t n)
{
    flush();
    if (m_buf.size() < n)
        m_buf.resize(n);
}

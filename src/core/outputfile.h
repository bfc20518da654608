// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// Where a writer's bytes go: a file being written, or memory in tests. Writes name their
/// position, so one writer may fill two sections of a file at once (IGES: Directory and
/// Parameter lines).
class Ausgabe
{
public:
    virtual ~Ausgabe() = default;
    /// Writes the bytes at the given position. Throws TalvorinError on a write error.
    virtual void schreibeAn(std::uint64_t position, const char *data, std::size_t size) = 0;
};

/// Collects everything in a string; for tests and small outputs.
class SpeicherAusgabe : public Ausgabe
{
public:
    void schreibeAn(std::uint64_t position, const char *data, std::size_t size) override;
    const std::string &text() const { return m_text; }

private:
    std::string m_text;
};

/// A file that replaces its target only when complete. The bytes go to a temporary file in the
/// target's folder; uebernehmen() flushes it to disk and renames it over the target. Destroyed
/// without uebernehmen() (cancel, error), it removes the temporary file and the target stays as
/// it was.
class AusgabeDatei : public Ausgabe
{
public:
    /// Creates the temporary file. Throws TalvorinError when the target is a folder, its folder
    /// does not exist or cannot be written.
    explicit AusgabeDatei(const QString &ziel);
    ~AusgabeDatei() override;
    AusgabeDatei(const AusgabeDatei &) = delete;
    AusgabeDatei &operator=(const AusgabeDatei &) = delete;

    void schreibeAn(std::uint64_t position, const char *data, std::size_t size) override;
    /// Makes the file durable and puts it in place of the target. Throws TalvorinError.
    void uebernehmen();

    /// The temporary file's path (for tests and cleanup on interruption).
    const QString &tempPfad() const { return m_temp; }

private:
    [[noreturn]] void fehler(const char *was, int err) const;

    QString m_ziel;
    QString m_temp;
    int m_fd = -1;
    bool m_fertig = false;
};

/// A buffered sequential stream into an Ausgabe, starting at a given position. Text is
/// collected in a large buffer and handed on in big pieces.
class Strom
{
public:
    Strom(Ausgabe &ausgabe, std::uint64_t start, std::size_t puffer = 1 << 20);
    ~Strom() = default; // does not flush: an unflushed stream is an abandoned output

    /// Room for at least n more bytes; returns where to write them. Follow with commit().
    char *reserve(std::size_t n)
    {
        if (m_buf.size() - m_used < n)
            flushFor(n);
        return m_buf.data() + m_used;
    }
    void commit(char *end) { m_used = std::size_t(end - m_buf.data()); }

    void write(std::string_view text)
    {
        char *p = reserve(text.size());
        std::copy(text.begin(), text.end(), p);
        m_used += text.size();
    }

    /// Hands all buffered bytes to the output.
    void flush();
    /// Bytes written so far, buffered ones included.
    std::uint64_t geschrieben() const { return m_flushed + m_used; }
    std::uint64_t position() const { return m_start + geschrieben(); }

private:
    void flushFor(std::size_t n);

    Ausgabe &m_ausgabe;
    std::uint64_t m_start;
    std::uint64_t m_flushed = 0;
    std::string m_buf;
    std::size_t m_used = 0;
};

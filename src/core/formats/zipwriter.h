// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "byteoutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Raw deflate (RFC 1951, no zlib or gzip wrapper) of a stream of bytes with zlib's streaming
/// API, with the CRC-32 and the byte counts a zip entry records. Memory stays at zlib's state
/// (about 300 KB) plus one output buffer, however much goes through.
class Deflater
{
public:
    /// Receives each piece of compressed output.
    using Sink = std::function<void(const char *data, std::size_t size)>;

    /// level: zlib's 1 (fastest) to 9 (smallest).
    Deflater(int level, Sink sink);
    ~Deflater();
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    /// Compresses the bytes; output may be held back until a later call.
    void put(const char *data, std::size_t size);
    /// Ends the output on a byte boundary and forgets the history: what follows refers to
    /// nothing before, so other raw deflate data may be spliced in at this point.
    void fullFlush();
    /// Ends the output on a byte boundary without a final block: the output can be spliced
    /// into another stream at a point where that one was fully flushed.
    void syncFlush();
    /// Writes the final block. The deflater cannot take more bytes afterwards.
    void finish();
    /// Counts raw deflate data that the caller put into the output between a fullFlush() and
    /// the next put(): `crc` and `rawSize` of its uncompressed bytes, `compressedSize` its own.
    void spliced(std::uint32_t crc, std::uint64_t rawSize, std::uint64_t compressedSize);

    std::uint32_t crc() const { return m_crc; }
    std::uint64_t sizeIn() const { return m_in; }
    std::uint64_t sizeOut() const { return m_out; }

private:
    void run(const char *data, std::size_t size, int flush);

    struct State;
    std::unique_ptr<State> m_z;
    Sink m_sink;
    std::vector<char> m_buffer;
    std::uint32_t m_crc = 0;
    std::uint64_t m_in = 0;
    std::uint64_t m_out = 0;
};

/// A zip archive written front to back in one pass (PKWARE APPNOTE 6.3: 4.3.7 local file header,
/// 4.3.9 data descriptor, 4.3.12 central directory, 4.3.14-4.3.16 Zip64 end records, 4.5.3
/// Zip64 extra field). Entries are deflated as they are written; their CRC and sizes follow
/// each entry in a data descriptor (flag bit 3), so nothing is buffered and nothing rewritten.
/// Every entry carries the same fixed time stamp (1 January 1980), so the same content gives
/// the same bytes. Offsets and sizes above 4 GiB use the Zip64 records.
class ZipWriter
{
public:
    /// Writes from position 0 of `out`.
    explicit ZipWriter(Output &out, int level = 1);
    ~ZipWriter();

    /// Starts an entry. `large`: the entry may exceed 4 GiB, so its local header carries the
    /// Zip64 field and its data descriptor 8-byte sizes (readers know the descriptor's size from
    /// the local header alone). A small entry that grows beyond 4 GiB throws TalvorinError.
    void beginEntry(std::string_view name, bool large = false);
    /// Appends bytes to the current entry.
    void write(std::string_view data) { m_deflater->put(data.data(), data.size()); }
    /// Ends the compressed data written so far on a byte boundary with no history, for
    /// appendCompressed().
    void fullFlush() { m_deflater->fullFlush(); }
    /// Appends raw deflate data made by another Deflater (ended with syncFlush()) after a
    /// fullFlush() of this entry: `crc` and `rawSize` describe its uncompressed bytes.
    /// `read(buffer, capacity)` returns the next piece (0 at the end).
    void appendCompressed(const std::function<std::size_t(char *, std::size_t)> &read, std::uint32_t crc,
                          std::uint64_t rawSize);
    /// Ends the current entry: the final deflate block and the data descriptor.
    void endEntry();
    /// Writes the central directory and the end records and flushes everything.
    void finish();

private:
    struct Entry
    {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        bool large = false;
    };
    void bytes(std::string_view b) { m_stream.write(b); }

    OutputStream m_stream;
    int m_level;
    std::vector<Entry> m_entries;
    std::unique_ptr<Deflater> m_deflater;
};

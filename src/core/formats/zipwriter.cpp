// SPDX-License-Identifier: GPL-3.0-or-later
#include "zipwriter.h"

#include "talvorinerror.h"

#include <zlib.h>

#include <cassert>
#include <limits>

// Compresses bytes with zlib and lays them out as a zip archive that is never rewound. ZipWriter
// makes one Deflater per entry, whose sink writes straight to the archive stream while it counts
// the CRC and both sizes. endEntry() writes those numbers behind the data and keeps them in
// m_entries, from which finish() builds the central directory. The order is beginEntry(), data,
// endEntry() for each entry and finish() last; asserts alone check it. Holding the z_stream here
// keeps zlib.h out of the header.
struct Deflater::State
{
    z_stream z{};
};

namespace {

constexpr std::size_t kOutBuffer = std::size_t(256) << 10;

} // namespace

// If zlib cannot start, the constructor throws and the destructor does not run, so deflateEnd()
// never sees a stream that was not set up.
Deflater::Deflater(int level, Sink sink)
    : m_z(std::make_unique<State>()), m_sink(std::move(sink)), m_buffer(kOutBuffer)
{
    // Negative window bits: raw deflate, as zip stores it. 8 is zlib's usual memory level.
    if (deflateInit2(&m_z->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw TalvorinError("Cannot start the zip compression (zlib): not enough memory.");
    // With a null buffer crc32() returns the starting value of the checksum.
    m_crc = std::uint32_t(crc32(0L, Z_NULL, 0));
}

// Also valid for a stream abandoned before finish(): zlib frees its memory and drops pending
// output.
Deflater::~Deflater()
{
    deflateEnd(&m_z->z);
}

// The outer loop runs at least once, so a call with no data still carries out its flush.
void Deflater::run(const char *data, std::size_t size, int flush)
{
    z_stream &z = m_z->z;
    // zlib counts in 32 bits: feed large inputs in pieces.
    do {
        const std::size_t piece = std::min<std::size_t>(size, std::size_t(1) << 30);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(piece);
        // Only the last piece carries the caller's flush: 2.5 GiB goes in as 1, 1 and 0.5 GiB, the
        // first two with Z_NO_FLUSH.
        const int f = piece == size ? flush : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(m_buffer.data());
            z.avail_out = uInt(m_buffer.size());
            // Z_BUF_ERROR may come back here and is harmless: it means the previous round filled
            // the buffer exactly and nothing was left to do.
            const int rc = deflate(&z, f);
            assert(rc != Z_STREAM_ERROR);
            (void)rc;
            const std::size_t n = m_buffer.size() - z.avail_out;
            if (n > 0) {
                m_sink(m_buffer.data(), n);
                m_out += n;
            }
            // Done when zlib left room in the buffer: all input taken and the flush complete.
        } while (z.avail_out == 0);
        data += piece;
        size -= piece;
    } while (size > 0);
}

void Deflater::put(const char *data, std::size_t size)
{
    // An empty input may have a null pointer, for which crc32_z() returns the starting value; the
    // running checksum would be lost.
    if (size == 0)
        return;
    m_crc = std::uint32_t(crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), size));
    m_in += size;
    run(data, size, Z_NO_FLUSH);
}

// Flushing takes no input, so CRC and raw size stay as they are, but the marker bytes it emits do
// count in m_out.
void Deflater::fullFlush()
{
    run(nullptr, 0, Z_FULL_FLUSH);
}

void Deflater::syncFlush()
{
    run(nullptr, 0, Z_SYNC_FLUSH);
}

void Deflater::finish()
{
    run(nullptr, 0, Z_FINISH);
}

void Deflater::spliced(std::uint32_t crc, std::uint64_t rawSize, std::uint64_t compressedSize)
{
    // Derives the checksum of both parts joined from their two checksums and the length of the
    // second, without reading the data again. The order matters: m_crc must cover exactly what
    // precedes the spliced part.
    m_crc = std::uint32_t(crc32_combine64(m_crc, crc, z_off64_t(rawSize)));
    m_in += rawSize;
    m_out += compressedSize;
}

namespace {

// Little-endian fields of the zip records.
struct Record
{
    std::string b;
    Record &u16(unsigned v)
    {
        b += char(v & 0xFF);
        b += char((v >> 8) & 0xFF);
        return *this;
    }
    // Low half first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04.
    Record &u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Record &u64(std::uint64_t v) { return u32(std::uint32_t(v)).u32(std::uint32_t(v >> 32)); }
    Record &text(std::string_view s)
    {
        b += s;
        return *this;
    }
};

// In a 32-bit size or offset field this value tells the reader to look in the Zip64 data.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr unsigned kVersion = 20;      // 2.0: deflate
constexpr unsigned kVersionZip64 = 45; // 4.5: Zip64
constexpr unsigned kDataDescriptor = 1u << 3;
constexpr unsigned kDeflated = 8;
// MS-DOS time 00:00:00 and date 1980-01-01 (year 0 from 1980, month 1, day 1).
constexpr unsigned kTime = 0;
// Year, month and day sit from bits 9, 5 and 0 upwards, which makes 33.
constexpr unsigned kDate = (0u << 9) | (1u << 5) | 1u;

} // namespace

ZipWriter::ZipWriter(Output &out, int level) : m_stream(out, 0), m_level(level) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::beginEntry(std::string_view name, bool large)
{
    assert(!m_deflater);
    Entry e;
    e.name = std::string(name);
    // Taken before the header is written, because the central directory must point at the header's
    // first byte.
    e.offset = m_stream.position();
    e.large = large;
    Record r;
    r.u32(0x04034b50)
        .u16(large ? kVersionZip64 : kVersion)
        .u16(kDataDescriptor)
        .u16(kDeflated)
        .u16(kTime)
        .u16(kDate);
    // CRC and sizes follow in the data descriptor; a large entry points to its Zip64 field.
    r.u32(0).u32(large ? kMax32 : 0).u32(large ? kMax32 : 0);
    // The extra field of a large entry takes 20 bytes: 2 for its id, 2 for its length and 16 for
    // two 8-byte sizes, which stay zero here.
    r.u16(unsigned(name.size())).u16(large ? 20 : 0).text(name);
    if (large)
        r.u16(0x0001).u16(16).u64(0).u64(0);
    bytes(r.b);
    m_entries.push_back(std::move(e));
    // A new Deflater for each entry starts the CRC and the counts from zero and carries no history
    // over from the entry before.
    m_deflater = std::make_unique<Deflater>(
        m_level, [this](const char *d, std::size_t n) { m_stream.write(std::string_view(d, n)); });
}

void ZipWriter::appendCompressed(const std::function<std::size_t(char *, std::size_t)> &read,
                                 std::uint32_t crc, std::uint64_t rawSize)
{
    std::uint64_t compressed = 0;
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    for (;;) {
        // The pieces are read directly into the stream's space, and only the n bytes delivered are
        // committed; at the end nothing is.
        char *out = m_stream.reserve(kPiece);
        const std::size_t n = read(out, kPiece);
        if (n == 0)
            break;
        m_stream.commit(out + n);
        compressed += n;
    }
    // These bytes went past the deflater, so it must be told of them, or the entry's CRC and sizes
    // would leave them out.
    m_deflater->spliced(crc, rawSize, compressed);
}

void ZipWriter::endEntry()
{
    assert(m_deflater);
    // Comes before the counts are read, since the final block still adds to the compressed size.
    m_deflater->finish();
    Entry &e = m_entries.back();
    e.crc = m_deflater->crc();
    e.size = m_deflater->sizeIn();
    e.compressed = m_deflater->sizeOut();
    m_deflater.reset();
    // The local header is already written and promised 4-byte sizes, so an entry that outgrew them
    // cannot be switched to Zip64 any more.
    if (!e.large && (e.size > kMax32 || e.compressed > kMax32))
        throw TalvorinError("Cannot write the zip entry \"" + e.name + "\": it exceeds 4 GiB.");
    Record r;
    r.u32(0x08074b50).u32(e.crc);
    // The promise in the header decides, not the real size: a large entry of 10 bytes still gets
    // 8-byte sizes here.
    if (e.large)
        r.u64(e.compressed).u64(e.size);
    else
        r.u32(std::uint32_t(e.compressed)).u32(std::uint32_t(e.size));
    bytes(r.b);
}

void ZipWriter::finish()
{
    assert(!m_deflater);
    const std::uint64_t cdStart = m_stream.position();
    for (const Entry &e : m_entries) {
        // Zip64 field: only the values that do not fit, in this order.
        Record z64;
        // Here the real sizes are known and decide, so an entry begun as large that stayed small
        // has plain 32-bit sizes in the directory.
        const bool bigSize = e.size > kMax32 || e.compressed > kMax32;
        const bool bigOffset = e.offset > kMax32;
        // If either size does not fit, both move to the Zip64 field, and both 32-bit fields below
        // are set to all ones to match.
        if (bigSize)
            z64.u64(e.size).u64(e.compressed);
        if (bigOffset)
            z64.u64(e.offset);
        const bool zip64 = !z64.b.empty();
        Record r;
        const unsigned version = (e.large || zip64) ? kVersionZip64 : kVersion;
        r.u32(0x02014b50).u16(version).u16(version).u16(kDataDescriptor).u16(kDeflated).u16(kTime).u16(kDate);
        r.u32(e.crc)
            .u32(bigSize ? kMax32 : std::uint32_t(e.compressed))
            .u32(bigSize ? kMax32 : std::uint32_t(e.size));
        // The 4 added bytes are the field's id and length: an offset alone makes 8 + 4 = 12, all
        // three values 24 + 4 = 28.
        r.u16(unsigned(e.name.size())).u16(zip64 ? unsigned(z64.b.size() + 4) : 0).u16(0);
        r.u16(0).u16(0).u32(0).u32(bigOffset ? kMax32 : std::uint32_t(e.offset));
        r.text(e.name);
        if (zip64)
            r.u16(0x0001).u16(unsigned(z64.b.size())).text(z64.b);
        bytes(r.b);
    }
    // Read before any end record is written: it closes the directory's size and is also where a
    // Zip64 end record starts, which the locator points to.
    const std::uint64_t cdEnd = m_stream.position();
    const std::uint64_t cdSize = cdEnd - cdStart;
    const std::uint64_t count = m_entries.size();
    const bool zip64 = cdStart > kMax32 || cdSize > kMax32 || count > 0xFFFF;
    Record r;
    // The 44 is the record's length after its signature and this size field: 2 + 2 + 4 + 4 bytes
    // and four 8-byte values.
    if (zip64) {
        // Zip64 end of central directory record and its locator.
        r.u32(0x06064b50).u64(44).u16(kVersionZip64).u16(kVersionZip64).u32(0).u32(0);
        r.u64(count).u64(count).u64(cdSize).u64(cdStart);
        r.u32(0x07064b50).u32(0).u64(cdEnd).u32(1);
    }
    r.u32(0x06054b50).u16(0).u16(0);
    // A value that does not fit is replaced by all ones: the reader takes it from the Zip64 record.
    const unsigned shortCount = count > 0xFFFF ? 0xFFFF : unsigned(count);
    r.u16(shortCount).u16(shortCount);
    r.u32(cdSize > kMax32 ? kMax32 : std::uint32_t(cdSize))
        .u32(cdStart > kMax32 ? kMax32 : std::uint32_t(cdStart));
    // The length of the archive comment: there is none, so the archive ends here.
    r.u16(0);
    bytes(r.b);
    m_stream.flush();
}

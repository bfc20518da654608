// SPDX-License-Identifier: GPL-3.0-or-later
#include "bmpreader.h"

#include "imagereader.h"
#include "loadoptions.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::uint16_t le16(const unsigned char *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

constexpr long long kFileHeaderSize = 14; // BITMAPFILEHEADER

/// What the header check found out and the pixel decoding needs.
struct BmpHeader
{
    int width = 0;
    int height = 0; // always positive
    bool topDown = false;
    int bits = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t compression = 0;
    long long headEnd = 0;   // the end of the headers, masks and palette
    long long dataStart = 0; // where the reader will take the first pixel byte from
    // RLE: where each stored row's compressed data starts, and the end of the last one
    std::vector<long long> rowStarts;
};

/// Reads bytes one at a time from a file through a small buffer (for the RLE walk).
class ByteReader
{
public:
    explicit ByteReader(QFile &file) : m_file(file), m_start(file.pos()) {}
    /// The file position of the next byte.
    long long position() const { return m_start + m_read - (m_buffer.size() - m_pos); }
    bool next(unsigned &byte)
    {
        if (m_pos == m_buffer.size()) {
            m_buffer = m_file.read(64 * 1024);
            m_read += m_buffer.size();
            m_pos = 0;
            if (m_buffer.isEmpty())
                return false;
        }
        byte = static_cast<unsigned char>(m_buffer[m_pos++]);
        return true;
    }

private:
    QFile &m_file;
    long long m_start;
    long long m_read = 0;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

/// Walks RLE4/RLE8 pixel data without decoding it. Qt's reader stops quietly when the data
/// runs out, and leaves pixels that a run skips (delta, early end of line) uninitialised, so
/// both would give garbage heights. We accept only data that writes every pixel exactly once
/// per row and ends inside the file. Notes where each row starts: as no run crosses a row and
/// none skips pixels, the rows can be decoded in strips.
void checkRunLengthData(QFile &file, const QString &path, BmpHeader &header)
{
    const long long fileSize = file.size();
    file.seek(header.dataStart);
    ByteReader reader(file);
    const bool fourBit = header.compression == 2;
    const std::string endsText =
        "file ends after " + bytesText(fileSize) + ", inside its compressed pixel data";
    const char *gapText = "its compressed pixel data leaves pixels out, which is not supported";
    const char *tooLongText = "it is not a valid bitmap (a compressed row is longer than the image width)";

    long long x = 0;
    int y = 0;
    unsigned a = 0, b = 0;
    header.rowStarts.assign(std::size_t(header.height) + 1, 0);
    header.rowStarts[0] = header.dataStart;
    while (y < header.height) {
        if (!reader.next(a) || !reader.next(b))
            imageError(path, endsText);
        if (a > 0) { // encoded run: a pixels of one value (or two alternating nibbles)
            if (x + a > header.width)
                imageError(path, tooLongText);
            x += a;
            continue;
        }
        switch (b) {
        case 0: // end of line
            if (x != header.width)
                imageError(path, gapText);
            x = 0;
            ++y;
            header.rowStarts[std::size_t(y)] = reader.position();
            break;
        case 1: // end of bitmap: only fine right after the last pixel
            if (x != header.width || y != header.height - 1)
                imageError(path, gapText);
            header.rowStarts[std::size_t(header.height)] = reader.position();
            return;
        case 2: { // delta: moves the position and skips pixels
            unsigned dx = 0, dy = 0;
            if (!reader.next(dx) || !reader.next(dy))
                imageError(path, endsText);
            if (dx != 0 || dy != 0)
                imageError(path, gapText);
            break;
        }
        default: { // absolute run of b literal pixels, padded to an even byte count
            if (x + b > header.width)
                imageError(path, tooLongText);
            unsigned bytes = fourBit ? (b + 1) / 2 : b;
            bytes += bytes & 1;
            for (unsigned i = 0; i < bytes; ++i) {
                unsigned skipped = 0;
                if (!reader.next(skipped))
                    imageError(path, endsText);
            }
            x += b;
            break;
        }
        }
    }
}

/// Checks the BMP headers against the file before any pixel memory is spent. Mirrors where
/// Qt's reader takes the palette and the pixels from, so the length check is about the bytes
/// it will really read.
BmpHeader checkBmpHeader(QFile &file, const QString &path)
{
    const long long n = file.size();
    const QByteArray headerBytes = file.read(kFileHeaderSize + 124);
    const auto *p = reinterpret_cast<const unsigned char *>(headerBytes.constData());
    const long long have = headerBytes.size();

    const bool magicFound = (have >= 1 && p[0] == 'B') && (have < 2 || p[1] == 'M');
    if (!magicFound)
        imageError(path, "it is not a valid bitmap");
    const std::string headerEnds = "file ends after " + bytesText(n) + ", inside the bitmap header";
    if (have < kFileHeaderSize + 4)
        imageError(path, headerEnds);

    const std::uint32_t offBits = le32(p + 10);
    const std::uint32_t headerSize = le32(p + 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 64 && headerSize != 108 && headerSize != 124)
        imageError(path, "it is not a valid bitmap (unknown header size " + std::to_string(headerSize) + ")");
    if (have < kFileHeaderSize + headerSize)
        imageError(path, headerEnds);

    const unsigned char *info = p + kFileHeaderSize;
    long long w = 0, h = 0;
    unsigned planes = 0, bits = 0;
    std::uint32_t compression = 0, coloursUsed = 0;
    if (headerSize == 12) { // OS/2 1.x core header: 16-bit sizes, no compression
        w = std::int16_t(le16(info + 4));
        h = std::int16_t(le16(info + 6));
        planes = le16(info + 8);
        bits = le16(info + 10);
    } else {
        w = std::int32_t(le32(info + 4));
        h = std::int32_t(le32(info + 8));
        planes = le16(info + 12);
        bits = le16(info + 14);
        compression = le32(info + 16);
        coloursUsed = le32(info + 32);
    }

    if (planes != 1)
        imageError(path, "it is not a valid bitmap (" + std::to_string(planes) + " planes instead of 1)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        imageError(path, "bitmaps with " + std::to_string(bits) + " bits per pixel are not supported");
    const bool compressionFits = compression == 0 || (compression == 1 && bits == 8) ||
                                 (compression == 2 && bits == 4) ||
                                 (compression == 3 && (bits == 16 || bits == 32));
    if (!compressionFits)
        imageError(path, "bitmap compression " + std::to_string(compression) + " with " +
                             std::to_string(bits) + " bits per pixel is not supported");
    if (w <= 0 || h == 0)
        imageError(path, "the bitmap header gives an invalid size of " + std::to_string(w) + " x " +
                             std::to_string(h) + " pixels");
    const bool topDown = h < 0; // negative height: rows stored from the top
    if (topDown)
        h = -h;
    checkImageLimits(path, w, h);
    const bool rle = compression == 1 || compression == 2;
    if (topDown && rle)
        imageError(path, "it is not a valid bitmap (a top-down bitmap cannot be compressed)");

    // Colour masks (40-byte header with bit fields) and the palette follow the info header.
    const long long colours = bits <= 8 ? (coloursUsed != 0 ? coloursUsed : 1u << bits) : 0;
    if (colours > 256)
        imageError(path, "it is not a valid bitmap (a palette of " + std::to_string(colours) + " colours)");
    const long long masks = (headerSize < 108 && compression == 3) ? 12 : 0;
    const long long paletteEnd = kFileHeaderSize + headerSize + masks + colours * (headerSize == 12 ? 3 : 4);
    // An offset that points back into the headers is ignored by the reader, which then goes on
    // right after the palette; one beyond 2 GB likewise.
    const long long dataStart = (offBits <= 0x7FFFFFFFu && offBits > paletteEnd) ? offBits : paletteEnd;

    BmpHeader header;
    header.width = int(w);
    header.height = int(h);
    header.topDown = topDown;
    header.bits = int(bits);
    header.headerSize = headerSize;
    header.compression = compression;
    header.headEnd = paletteEnd;
    header.dataStart = dataStart;

    if (rle) {
        if (n <= dataStart)
            imageError(path, "file ends after " + bytesText(n) + ", before its pixel data");
        checkRunLengthData(file, path, header);
    } else {
        const long long row = ((w * bits + 31) / 32) * 4; // rows are padded to 4 bytes
        const long long needed = dataStart + row * h;
        if (n < needed)
            imageError(path,
                       "file ends after " + bytesText(n) + ", pixel data needs " + std::to_string(needed));
    }
    return header;
}

/// Copies a decoded strip into the working image from row `top` on. Palette indexes past the
/// end of the palette (a broken file) give black, as Qt's own conversions do.
void copyQImage(const QImage &image, Bild &target, int top)
{
    const int w = image.width();
    const int h = image.height();
    const QImage::Format format = image.format();
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
        format == QImage::Format_Indexed8) {
        TColor palette[256] = {}; // entries the file does not define stay black
        const QList<QRgb> table = image.colorTable();
        for (qsizetype i = 0; i < table.size() && i < 256; ++i)
            palette[i] = rgbColor(qRed(table[i]), qGreen(table[i]), qBlue(table[i]));
        for (int y = 0; y < h; ++y) {
            const uchar *source = image.constScanLine(y);
            TColor *row = target.row(top + y);
            for (int x = 0; x < w; ++x) {
                unsigned index = 0;
                if (format == QImage::Format_Indexed8)
                    index = source[x];
                else if (format == QImage::Format_Mono)
                    index = (source[x >> 3] >> (7 - (x & 7))) & 1;
                else
                    index = (source[x >> 3] >> (x & 7)) & 1;
                row[x] = palette[index];
            }
        }
        return;
    }
    // Qt's BMP reader gives RGB32 or ARGB32 for 16, 24 and 32 bits; alpha is not part of a
    // height, so it is dropped.
    for (int y = 0; y < h; ++y) {
        const auto *source = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        TColor *row = target.row(top + y);
        for (int x = 0; x < w; ++x)
            row[x] = rgbColor(qRed(source[x]), qGreen(source[x]), qBlue(source[x]));
    }
}

} // namespace

Bild readBmp(QFile &file, const QString &path, const LoadCancel &cancelled)
{
    BmpHeader header = checkBmpHeader(file, path);
    raiseAllocationLimit();
    const auto ask = [&] {
        if (cancelled && cancelled())
            throw LoadCancelled();
    };
    ask();

    // Qt decodes a bitmap in one call that nothing can interrupt: 2 s for 400 MB at the size
    // limit on a busy machine, and a second picture of 400 MB beside the working image. So it is
    // given the bitmap in strips of about a million pixels, each a bitmap of its own: the same
    // headers, masks and palette with the strip's height, and the strip's rows. Rows of a
    // bitmap are independent (an RLE row too, as the walk above checked), so the pixels are
    // those of one call, and a cancel is heard between two strips.
    file.seek(0);
    QByteArray head = file.read(header.headEnd);
    if (head.size() != header.headEnd)
        imageError(path, "it is not a valid bitmap");
    const auto put = [](QByteArray &bytes, qsizetype at, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    const long long rowBytes = ((long long)header.width * header.bits + 31) / 32 * 4;
    const bool rle = header.compression == 1 || header.compression == 2;
    const int W = header.width, H = header.height;
    const int stripRows = std::max(1, (1 << 20) / W);

    Bild target = makeImage(path, W, H, kUninitialised); // every pixel is copied
    QByteArray strip = head;                             // one buffer for every strip
    QImage image;
    for (int first = 0; first < H; first += stripRows) {
        ask();
        const int rows = std::min(stripRows, H - first); // stored rows first .. first + rows - 1
        const long long from =
            rle ? header.rowStarts[std::size_t(first)] : header.dataStart + first * rowBytes;
        const long long to = rle ? header.rowStarts[std::size_t(first + rows)] : from + rows * rowBytes;
        strip.resize(head.size() + qsizetype(to - from));
        if (!file.seek(from) || file.read(strip.data() + head.size(), to - from) != to - from)
            imageError(path, "it is not a valid bitmap");
        const auto signedRows = std::uint32_t(header.topDown ? -rows : rows);
        put(strip, 2, std::uint32_t(strip.size()), 4); // the file's size
        put(strip, 10, std::uint32_t(head.size()), 4); // the pixels right after the palette
        if (header.headerSize == 12) {                 // OS/2 1.x: 16-bit height
            put(strip, kFileHeaderSize + 6, signedRows, 2);
        } else {
            put(strip, kFileHeaderSize + 8, signedRows, 4);
            put(strip, kFileHeaderSize + 20, std::uint32_t(to - from), 4); // the pixel data's size
        }

        QBuffer buffer(&strip);
        buffer.open(QIODevice::ReadOnly);
        {
            QImageReader reader(&buffer, "bmp");
            reader.setAutoDetectImageFormat(false); // a bitmap or nothing, whatever the bytes say
            if (!reader.read(&image))
                imageError(path, "it is not a valid bitmap");
        }
        if (image.width() != W || image.height() != rows)
            imageError(path, "it is not a valid bitmap");
        if (image.format() != QImage::Format_Mono && image.format() != QImage::Format_MonoLSB &&
            image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_RGB32 &&
            image.format() != QImage::Format_ARGB32)
            image.convertTo(QImage::Format_RGB32);
        // Stored bottom-up (the usual order), the strip's stored rows are the image's rows
        // H - first - rows to H - first - 1.
        copyQImage(image, target, header.topDown ? first : H - first - rows);
    }
    return target;
}

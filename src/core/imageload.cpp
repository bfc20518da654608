// SPDX-License-Identifier: GPL-3.0-or-later
#include "imageload.h"

#include "talvorinerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Common helpers: error texts, file opening, size limits
// ---------------------------------------------------------------------------------------------

[[noreturn]] void fehler(const QString &path, std::string grund)
{
    if (grund.empty() || grund.back() != '.')
        grund += '.';
    throw TalvorinError("Cannot read image \"" + QDir::toNativeSeparators(path).toStdString()
                        + "\": " + grund);
}

std::string bytesText(long long n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

/// Rejects sizes above the documented limits before anything of that size is allocated.
void grenzenPruefen(const QString &path, long long w, long long h)
{
    const std::string groesse = std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (w > kMaxBildSeite || h > kMaxBildSeite)
        fehler(path, "the image is " + groesse + ", more than the limit of "
                         + std::to_string(kMaxBildSeite) + " pixels per side");
    if (w * h > kMaxBildPixel)
        fehler(path, "the image is " + groesse + ", more than the limit of "
                         + std::to_string(kMaxBildPixel) + " pixels in all");
}

/// Opens the file for reading, or says why it cannot be read at all.
void dateiOeffnen(QFile &file, const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        fehler(path, "the file does not exist");
    if (info.isDir())
        fehler(path, "it is a folder, not a file");
    if (!file.open(QIODevice::ReadOnly))
        fehler(path, "the file cannot be opened (" + file.errorString().toStdString() + ")");
    if (file.size() == 0)
        fehler(path, "the file is empty");
}

/// Qt refuses pictures above 128 MB by default; a 16384 x 6103 photo at 4 bytes a pixel needs
/// up to 400 MB (a 16-bit PNG of that size twice as much). The limit is process-wide, so only
/// ever raise it.
void allocationLimitAnheben()
{
    // Once per process: the converter may load several images on several threads.
    static std::once_flag einmal;
    std::call_once(einmal, [] {
        constexpr int kGrenzeMB = int(kMaxBildPixel * 8 / (1024 * 1024)) + 1;
        if (QImageReader::allocationLimit() < kGrenzeMB)
            QImageReader::setAllocationLimit(kGrenzeMB);
    });
}

/// The working image of the given size; running out of memory is the user's problem to hear
/// about (a huge but legal picture), not a crash.
Bild bildAnlegen(const QString &path, int w, int h)
{
    try {
        return Bild(w, h);
    } catch (const std::bad_alloc &) {
        fehler(path, "there is not enough memory for " + std::to_string(w) + " x "
                         + std::to_string(h) + " pixels");
    }
}

constexpr TColor farbe(unsigned r, unsigned g, unsigned b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

// ---------------------------------------------------------------------------------------------
// BMP: our own header check, then Qt's reader
// ---------------------------------------------------------------------------------------------

std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
           | (std::uint32_t(p[3]) << 24);
}

constexpr long long kDateiKopf = 14; // BITMAPFILEHEADER

/// What the header check found out and the pixel decoding needs.
struct BmpKopf
{
    int breite = 0;
    int hoehe = 0; // always positive; the row order does not matter to us
    int bits = 0;
    std::uint32_t kompression = 0;
    long long datenStart = 0; // where the reader will take the first pixel byte from
};

/// Reads bytes one at a time from a file through a small buffer (for the RLE walk).
class ByteLeser
{
public:
    explicit ByteLeser(QFile &file) : m_file(file) {}
    bool next(unsigned &byte)
    {
        if (m_pos == m_puffer.size()) {
            m_puffer = m_file.read(64 * 1024);
            m_pos = 0;
            if (m_puffer.isEmpty())
                return false;
        }
        byte = static_cast<unsigned char>(m_puffer[m_pos++]);
        return true;
    }

private:
    QFile &m_file;
    QByteArray m_puffer;
    qsizetype m_pos = 0;
};

/// Walks RLE4/RLE8 pixel data without decoding it. Qt's reader stops quietly when the data
/// runs out, and leaves pixels that a run skips (delta, early end of line) uninitialised, so
/// both would give garbage heights. We accept only data that writes every pixel exactly once
/// per row and ends inside the file.
void rlePruefen(QFile &file, const QString &path, const BmpKopf &kopf)
{
    const long long dateiGroesse = file.size();
    file.seek(kopf.datenStart);
    ByteLeser leser(file);
    const bool vierBit = kopf.kompression == 2;
    const std::string endeText = "file ends after " + bytesText(dateiGroesse)
                                 + ", inside its compressed pixel data";
    const char *luecke = "its compressed pixel data leaves pixels out, which is not supported";
    const char *zuLang = "it is not a valid bitmap (a compressed row is longer than the image width)";

    long long x = 0;
    int y = 0;
    unsigned a = 0, b = 0;
    while (y < kopf.hoehe) {
        if (!leser.next(a) || !leser.next(b))
            fehler(path, endeText);
        if (a > 0) { // encoded run: a pixels of one value (or two alternating nibbles)
            if (x + a > kopf.breite)
                fehler(path, zuLang);
            x += a;
            continue;
        }
        switch (b) {
        case 0: // end of line
            if (x != kopf.breite)
                fehler(path, luecke);
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap: only fine right after the last pixel
            if (x != kopf.breite || y != kopf.hoehe - 1)
                fehler(path, luecke);
            return;
        case 2: { // delta: moves the position and skips pixels
            unsigned dx = 0, dy = 0;
            if (!leser.next(dx) || !leser.next(dy))
                fehler(path, endeText);
            if (dx != 0 || dy != 0)
                fehler(path, luecke);
            break;
        }
        default: { // absolute run of b literal pixels, padded to an even byte count
            if (x + b > kopf.breite)
                fehler(path, zuLang);
            unsigned bytes = vierBit ? (b + 1) / 2 : b;
            bytes += bytes & 1;
            for (unsigned i = 0; i < bytes; ++i) {
                unsigned ignoriert = 0;
                if (!leser.next(ignoriert))
                    fehler(path, endeText);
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
BmpKopf bmpKopfPruefen(QFile &file, const QString &path)
{
    const long long n = file.size();
    const QByteArray kopfBytes = file.read(kDateiKopf + 124);
    const auto *p = reinterpret_cast<const unsigned char *>(kopfBytes.constData());
    const long long da = kopfBytes.size();

    const bool magicDa = (da >= 1 && p[0] == 'B') && (da < 2 || p[1] == 'M');
    if (!magicDa)
        fehler(path, "it is not a valid bitmap");
    const std::string kopfEnde = "file ends after " + bytesText(n) + ", inside the bitmap header";
    if (da < kDateiKopf + 4)
        fehler(path, kopfEnde);

    const std::uint32_t offBits = le32(p + 10);
    const std::uint32_t kopfGroesse = le32(p + 14);
    if (kopfGroesse != 12 && kopfGroesse != 40 && kopfGroesse != 64 && kopfGroesse != 108
        && kopfGroesse != 124)
        fehler(path, "it is not a valid bitmap (unknown header size " + std::to_string(kopfGroesse) + ")");
    if (da < kDateiKopf + kopfGroesse)
        fehler(path, kopfEnde);

    const unsigned char *info = p + kDateiKopf;
    long long w = 0, h = 0;
    unsigned planes = 0, bits = 0;
    std::uint32_t kompression = 0, farbenBenutzt = 0;
    if (kopfGroesse == 12) { // OS/2 1.x core header: 16-bit sizes, no compression
        w = std::int16_t(le16(info + 4));
        h = std::int16_t(le16(info + 6));
        planes = le16(info + 8);
        bits = le16(info + 10);
    } else {
        w = std::int32_t(le32(info + 4));
        h = std::int32_t(le32(info + 8));
        planes = le16(info + 12);
        bits = le16(info + 14);
        kompression = le32(info + 16);
        farbenBenutzt = le32(info + 32);
    }

    if (planes != 1)
        fehler(path, "it is not a valid bitmap (" + std::to_string(planes) + " planes instead of 1)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        fehler(path, "bitmaps with " + std::to_string(bits) + " bits per pixel are not supported");
    const bool kompressionPasst = kompression == 0 || (kompression == 1 && bits == 8)
                                  || (kompression == 2 && bits == 4)
                                  || (kompression == 3 && (bits == 16 || bits == 32));
    if (!kompressionPasst)
        fehler(path, "bitmap compression " + std::to_string(kompression) + " with "
                         + std::to_string(bits) + " bits per pixel is not supported");
    if (w <= 0 || h == 0)
        fehler(path, "the bitmap header gives an invalid size of " + std::to_string(w) + " x "
                         + std::to_string(h) + " pixels");
    const bool vonOben = h < 0; // negative height: rows stored from the top
    if (vonOben)
        h = -h;
    grenzenPruefen(path, w, h);
    const bool rle = kompression == 1 || kompression == 2;
    if (vonOben && rle)
        fehler(path, "it is not a valid bitmap (a top-down bitmap cannot be compressed)");

    // Colour masks (40-byte header with bit fields) and the palette follow the info header.
    const long long farben = bits <= 8 ? (farbenBenutzt != 0 ? farbenBenutzt : 1u << bits) : 0;
    if (farben > 256)
        fehler(path, "it is not a valid bitmap (a palette of " + std::to_string(farben) + " colours)");
    const long long masken = (kopfGroesse < 108 && kompression == 3) ? 12 : 0;
    const long long palettenEnde = kDateiKopf + kopfGroesse + masken + farben * (kopfGroesse == 12 ? 3 : 4);
    // An offset that points back into the headers is ignored by the reader, which then goes on
    // right after the palette; one beyond 2 GB likewise.
    const long long datenStart = (offBits <= 0x7FFFFFFFu && offBits > palettenEnde) ? offBits : palettenEnde;

    BmpKopf kopf;
    kopf.breite = int(w);
    kopf.hoehe = int(h);
    kopf.bits = int(bits);
    kopf.kompression = kompression;
    kopf.datenStart = datenStart;

    if (rle) {
        if (n <= datenStart)
            fehler(path, "file ends after " + bytesText(n) + ", before its pixel data");
        rlePruefen(file, path, kopf);
    } else {
        const long long zeile = ((w * bits + 31) / 32) * 4; // rows are padded to 4 bytes
        const long long noetig = datenStart + zeile * h;
        if (n < noetig)
            fehler(path, "file ends after " + bytesText(n) + ", pixel data needs " + std::to_string(noetig));
    }
    return kopf;
}

/// Copies a decoded picture into the working image. Palette indexes past the end of the
/// palette (a broken file) give black, as Qt's own conversions do.
void qimageUebernehmen(const QImage &image, Bild &ziel)
{
    const int w = image.width();
    const int h = image.height();
    const QImage::Format format = image.format();
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB
        || format == QImage::Format_Indexed8) {
        TColor palette[256] = {}; // entries the file does not define stay black
        const QList<QRgb> tabelle = image.colorTable();
        for (qsizetype i = 0; i < tabelle.size() && i < 256; ++i)
            palette[i] = farbe(qRed(tabelle[i]), qGreen(tabelle[i]), qBlue(tabelle[i]));
        for (int y = 0; y < h; ++y) {
            const uchar *quelle = image.constScanLine(y);
            TColor *zeile = ziel.row(y);
            for (int x = 0; x < w; ++x) {
                unsigned index = 0;
                if (format == QImage::Format_Indexed8)
                    index = quelle[x];
                else if (format == QImage::Format_Mono)
                    index = (quelle[x >> 3] >> (7 - (x & 7))) & 1;
                else
                    index = (quelle[x >> 3] >> (x & 7)) & 1;
                zeile[x] = palette[index];
            }
        }
        return;
    }
    // Qt's BMP reader gives RGB32 or ARGB32 for 16, 24 and 32 bits; alpha is not part of a
    // height, so it is dropped.
    for (int y = 0; y < h; ++y) {
        const auto *quelle = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        TColor *zeile = ziel.row(y);
        for (int x = 0; x < w; ++x)
            zeile[x] = farbe(qRed(quelle[x]), qGreen(quelle[x]), qBlue(quelle[x]));
    }
}

Bild bmpLaden(QFile &file, const QString &path)
{
    const BmpKopf kopf = bmpKopfPruefen(file, path);

    allocationLimitAnheben();
    file.seek(0);
    QImage image;
    {
        QImageReader reader(&file, "bmp");
        reader.setAutoDetectImageFormat(false); // a bitmap or nothing, whatever the bytes say
        if (!reader.read(&image))
            fehler(path, "it is not a valid bitmap");
    }
    if (image.width() != kopf.breite || image.height() != kopf.hoehe)
        fehler(path, "it is not a valid bitmap");
    if (image.format() != QImage::Format_Mono && image.format() != QImage::Format_MonoLSB
        && image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_RGB32
        && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_RGB32);

    Bild ziel = bildAnlegen(path, image.width(), image.height());
    qimageUebernehmen(image, ziel);
    return ziel;
}

// ---------------------------------------------------------------------------------------------
// JPEG through libjpeg
// ---------------------------------------------------------------------------------------------

/// Everything one JPEG decode needs, in one block so that the libjpeg callbacks find it
/// through client_data. Trivially destructible: it is reached from the setjmp frame.
struct JpegLeser
{
    jpeg_decompress_struct info;
    jpeg_error_mgr fehlerMgr;
    jpeg_source_mgr quelle;
    std::jmp_buf sprung;
    QFile *datei;
    Bild *ziel;
    enum { KeinFehler, EndetFrueh, ZuGross, Farbraum, KeinSpeicher, Libjpeg } fehlerArt;
    char meldung[JMSG_LENGTH_MAX];
    JOCTET puffer[64 * 1024];
};

JpegLeser &leserVon(j_common_ptr info)
{
    return *static_cast<JpegLeser *>(info->client_data);
}

// libjpeg's default error_exit ends the process; ours jumps back into jpegDekodieren.
void jpegFehlerAbbruch(j_common_ptr info)
{
    JpegLeser &l = leserVon(info);
    (*info->err->format_message)(info, l.meldung);
    l.fehlerArt = JpegLeser::Libjpeg;
    std::longjmp(l.sprung, 1);
}

// Warnings (level -1) go here too. A file that ends early only earns a warning in libjpeg and
// the missing rows come out gray; a half-gray relief is a wrong result, so that is an error.
// Corrupt entropy data likewise. Harmless warnings (extra bytes between markers) pass.
void jpegMeldung(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    JpegLeser &l = leserVon(info);
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
        l.fehlerArt = JpegLeser::EndetFrueh;
        std::longjmp(l.sprung, 1);
    }
    if (code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC) {
        (*info->err->format_message)(info, l.meldung);
        l.fehlerArt = JpegLeser::Libjpeg;
        std::longjmp(l.sprung, 1);
    }
    info->err->num_warnings++;
}

// A source manager on the open QFile, so that the file name needs no conversion for fopen
// and the file is read in 64 KB pieces, never whole.
void quelleStart(j_decompress_ptr) {}
void quelleEnde(j_decompress_ptr) {}

boolean quelleFuellen(j_decompress_ptr info)
{
    JpegLeser &l = leserVon(reinterpret_cast<j_common_ptr>(info));
    const qint64 n = l.datei->read(reinterpret_cast<char *>(l.puffer), sizeof l.puffer);
    if (n < 0)
        ERREXIT(info, JERR_FILE_READ);
    if (n == 0) {
        WARNMS(info, JWRN_JPEG_EOF); // jumps out through jpegMeldung
        // Not reached with our error manager; kept as libjpeg expects it: a fake EOI marker.
        l.puffer[0] = 0xFF;
        l.puffer[1] = JPEG_EOI;
        l.quelle.next_input_byte = l.puffer;
        l.quelle.bytes_in_buffer = 2;
        return TRUE;
    }
    l.quelle.next_input_byte = l.puffer;
    l.quelle.bytes_in_buffer = std::size_t(n);
    return TRUE;
}

void quelleUeberspringen(j_decompress_ptr info, long anzahl)
{
    if (anzahl <= 0)
        return;
    jpeg_source_mgr *q = info->src;
    while (anzahl > long(q->bytes_in_buffer)) {
        anzahl -= long(q->bytes_in_buffer);
        (*q->fill_input_buffer)(info);
    }
    q->next_input_byte += anzahl;
    q->bytes_in_buffer -= std::size_t(anzahl);
}

/// After the header: limits, output colour space and the working image. Returns false with
/// fehlerArt set when the picture cannot be taken.
bool jpegVorbereiten(JpegLeser &l)
{
    jpeg_decompress_struct &info = l.info;
    if (info.image_width > unsigned(kMaxBildSeite) || info.image_height > unsigned(kMaxBildSeite)
        || (long long)info.image_width * info.image_height > kMaxBildPixel) {
        l.fehlerArt = JpegLeser::ZuGross;
        return false;
    }
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK: // libjpeg cannot make RGB of these; it gives CMYK and we convert
        info.out_color_space = JCS_CMYK;
        break;
    default:
        l.fehlerArt = JpegLeser::Farbraum;
        return false;
    }
    // A tiny file must not cost a huge working image before its data turns out to end early.
    // With Huffman coding every 8 x 8 block of the first component takes at least two bits
    // (the shortest DC code and the shortest end-of-block code), so a sequential Huffman file
    // shorter than that cannot hold the picture its header claims. (Progressive and arithmetic
    // files can squeeze uniform areas further, so they get no such check.)
    if (!info.progressive_mode && !info.arith_code && info.num_components > 0) {
        const jpeg_component_info &c = info.comp_info[0];
        const long long mindestBits = 2LL * (long long)c.width_in_blocks * (long long)c.height_in_blocks;
        if (l.datei->size() * 8 < mindestBits) {
            l.fehlerArt = JpegLeser::EndetFrueh;
            return false;
        }
    }
    try {
        *l.ziel = Bild(int(info.image_width), int(info.image_height));
    } catch (const std::bad_alloc &) {
        l.fehlerArt = JpegLeser::KeinSpeicher;
        return false;
    }
    return true;
}

/// CMYK ink to one RGB channel. Adobe's programs store the values inverted (255 = no ink);
/// their files carry the Adobe marker, which is how we tell.
inline unsigned cmykKanal(unsigned wert, unsigned schwarz, bool invertiert)
{
    if (!invertiert) {
        wert = 255 - wert;
        schwarz = 255 - schwarz;
    }
    return (wert * schwarz + 127) / 255;
}

void zeileUebernehmen(JpegLeser &l, int y, const JSAMPLE *quelle)
{
    TColor *zeile = l.ziel->row(y);
    const int w = int(l.info.output_width);
    switch (l.info.out_color_space) {
    case JCS_GRAYSCALE:
        for (int x = 0; x < w; ++x)
            zeile[x] = Grau2Color(quelle[x]);
        break;
    case JCS_RGB:
        for (int x = 0; x < w; ++x, quelle += 3)
            zeile[x] = farbe(quelle[0], quelle[1], quelle[2]);
        break;
    default: { // JCS_CMYK
        const bool invertiert = l.info.saw_Adobe_marker;
        for (int x = 0; x < w; ++x, quelle += 4)
            zeile[x] = farbe(cmykKanal(quelle[0], quelle[3], invertiert),
                             cmykKanal(quelle[1], quelle[3], invertiert),
                             cmykKanal(quelle[2], quelle[3], invertiert));
        break;
    }
    }
}

/// The decode itself. libjpeg reports errors by longjmp back to the setjmp below, so this
/// frame holds no object with a destructor; the scanline buffer comes from libjpeg's own pool
/// and goes with jpeg_destroy_decompress. Returns true when the whole picture was read.
bool jpegDekodieren(JpegLeser &l)
{
    l.info.err = jpeg_std_error(&l.fehlerMgr);
    l.fehlerMgr.error_exit = jpegFehlerAbbruch;
    l.fehlerMgr.emit_message = jpegMeldung;
    if (setjmp(l.sprung)) {
        jpeg_destroy_decompress(&l.info);
        return false;
    }
    jpeg_create_decompress(&l.info);
    l.info.client_data = &l;
    l.quelle.init_source = quelleStart;
    l.quelle.fill_input_buffer = quelleFuellen;
    l.quelle.skip_input_data = quelleUeberspringen;
    l.quelle.resync_to_restart = jpeg_resync_to_restart;
    l.quelle.term_source = quelleEnde;
    l.info.src = &l.quelle;

    jpeg_read_header(&l.info, TRUE);
    if (!jpegVorbereiten(l)) {
        jpeg_destroy_decompress(&l.info);
        return false;
    }
    jpeg_start_decompress(&l.info);
    JSAMPARRAY zeile = (*l.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&l.info), JPOOL_IMAGE,
                                                   l.info.output_width * JDIMENSION(l.info.output_components), 1);
    while (l.info.output_scanline < l.info.output_height) {
        const int y = int(l.info.output_scanline);
        if (jpeg_read_scanlines(&l.info, zeile, 1) != 1)
            ERREXIT(&l.info, JERR_INPUT_EOF); // cannot happen with a blocking source
        zeileUebernehmen(l, y, zeile[0]);
    }
    // Reading on to the end marker also catches a file cut off after its last pixel row.
    jpeg_finish_decompress(&l.info);
    jpeg_destroy_decompress(&l.info);
    return true;
}

Bild jpegLaden(QFile &file, const QString &path)
{
    auto leser = std::make_unique<JpegLeser>(); // zeroed; 64 KB buffer, so not on the stack
    Bild ziel;
    leser->datei = &file;
    leser->ziel = &ziel;
    if (jpegDekodieren(*leser))
        return ziel;

    switch (leser->fehlerArt) {
    case JpegLeser::EndetFrueh:
        fehler(path, "JPEG data ends early");
    case JpegLeser::ZuGross:
        grenzenPruefen(path, leser->info.image_width, leser->info.image_height);
        break;
    case JpegLeser::Farbraum:
        fehler(path, "JPEG files with " + std::to_string(leser->info.num_components)
                         + " colour components of an unknown colour space are not supported");
    case JpegLeser::KeinSpeicher:
        fehler(path, "there is not enough memory for " + std::to_string(leser->info.image_width) + " x "
                         + std::to_string(leser->info.image_height) + " pixels");
    default:
        break;
    }
    fehler(path, leser->meldung);
}

} // namespace

namespace {

// The file-name extension (from the last dot of the file name, not of a folder) equals `ext`
// ("jpg", "png") in any ASCII letter case. No Unicode case folding may turn another letter into
// one of ours.
bool endungIst(const QString &path, const char *ext)
{
    qsizetype anfang = path.lastIndexOf(QLatin1Char('/')) + 1; // the file-name part
#ifdef Q_OS_WIN
    anfang = qMax(anfang, path.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    const qsizetype punkt = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype n = qsizetype(std::strlen(ext));
    if (punkt < anfang || path.size() - punkt != n + 1)
        return false;
    const auto klein = [](QChar c) -> char {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            return char(u - u'A' + 'a');
        return u < 128 ? char(u) : '\0';
    };
    for (qsizetype i = 0; i < n; ++i)
        if (klein(path[punkt + 1 + i]) != ext[i])
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// PNG through Qt's reader
// ---------------------------------------------------------------------------------------------

bool ist16Bit(QImage::Format f)
{
    return f == QImage::Format_Grayscale16 || f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64
           || f == QImage::Format_RGBA64_Premultiplied;
}

// Reads the whole picture after checking its size from the header.
QImage pngLesen(QFile &file, const QString &path, QImage::Format *format)
{
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false); // a PNG or nothing, whatever the bytes say
    const QSize groesse = reader.size();
    if (!groesse.isValid())
        fehler(path, "it is not a valid PNG image");
    grenzenPruefen(path, groesse.width(), groesse.height());
    allocationLimitAnheben();
    if (format)
        *format = reader.imageFormat();
    QImage image;
    if (!reader.read(&image) || image.size() != groesse)
        fehler(path, "it is not a valid PNG image, or it is damaged or cut short");
    return image;
}

// Transparent parts of a picture are background: they count as white, so a logo on a clear
// ground lifts off a flat white plane (and "Ignore white pixel" drops it). Partly transparent
// pixels are blended with white.
constexpr unsigned aufWeiss(unsigned c, unsigned a, unsigned max) { return (c * a + max * (max - a) + max / 2) / max; }

Bild pngLaden(QFile &file, const QString &path)
{
    QImage image = pngLesen(file, path, nullptr);
    image.convertTo(QImage::Format_ARGB32);
    Bild ziel = bildAnlegen(path, image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto *quelle = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        TColor *zeile = ziel.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const unsigned a = unsigned(qAlpha(quelle[x]));
            zeile[x] = farbe(aufWeiss(unsigned(qRed(quelle[x])), a, 255), aufWeiss(unsigned(qGreen(quelle[x])), a, 255),
                             aufWeiss(unsigned(qBlue(quelle[x])), a, 255));
        }
    }
    return ziel;
}

} // namespace

bool isJpegFile(const QString &path) { return endungIst(path, "jpg"); }

bool isPngFile(const QString &path) { return endungIst(path, "png"); }

bool loadImage16(const QString &path, Bild16 &ziel)
{
    if (!isPngFile(path))
        return false;
    QFile file(path);
    dateiOeffnen(file, path);
    QImage::Format format = QImage::Format_Invalid;
    {
        QImageReader probe(&file, "png");
        probe.setAutoDetectImageFormat(false);
        format = probe.imageFormat();
    }
    if (!ist16Bit(format))
        return false;
    file.seek(0);
    QImage image = pngLesen(file, path, nullptr);
    if (!ist16Bit(image.format()))
        return false;
    Bild16 neu;
    try {
        neu = Bild16(image.width(), image.height());
    } catch (const std::bad_alloc &) {
        fehler(path, "there is not enough memory for " + std::to_string(image.width()) + " x "
                         + std::to_string(image.height()) + " pixels");
    }
    if (image.format() == QImage::Format_Grayscale16) {
        for (int y = 0; y < image.height(); ++y) {
            const auto *quelle = reinterpret_cast<const std::uint16_t *>(image.constScanLine(y));
            std::copy(quelle, quelle + image.width(), neu.row(y));
        }
    } else {
        image.convertTo(QImage::Format_RGBA64);
        for (int y = 0; y < image.height(); ++y) {
            const auto *quelle = reinterpret_cast<const QRgba64 *>(image.constScanLine(y));
            std::uint16_t *zeile = neu.row(y);
            for (int x = 0; x < image.width(); ++x) {
                const QRgba64 p = quelle[x];
                const unsigned a = p.alpha();
                const unsigned r = aufWeiss(p.red(), a, 65535), g = aufWeiss(p.green(), a, 65535),
                               b = aufWeiss(p.blue(), a, 65535);
                // the same rule as for 8 bits: a colour's gray is the truncated mean
                zeile[x] = std::uint16_t(r == g && g == b ? r : (r + g + b) / 3);
            }
        }
    }
    ziel = std::move(neu);
    return true;
}

GrayStatistics16 statistics16(const Bild16 &image)
{
    GrayStatistics16 s;
    std::vector<bool> verteilung(65536, false);
    for (int y = 0; y < image.height(); ++y)
        for (const std::uint16_t *p = image.row(y), *e = p + image.width(); p != e; ++p) {
            s.minGrauWert = std::min(s.minGrauWert, *p);
            s.maxGrauWert = std::max(s.maxGrauWert, *p);
            if (!verteilung[*p]) {
                verteilung[*p] = true;
                ++s.graustufen;
            }
        }
    return s;
}

Bild loadImage(const QString &path)
{
    QFile file(path);
    dateiOeffnen(file, path);
    if (isJpegFile(path))
        return jpegLaden(file, path);
    if (isPngFile(path))
        return pngLaden(file, path);
    return bmpLaden(file, path);
}

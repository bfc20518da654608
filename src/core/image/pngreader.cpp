// SPDX-License-Identifier: GPL-3.0-or-later
#include "pngreader.h"

#include "imagereader.h"

#include <QFile>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <png.h>

namespace {

/// Everything one PNG decode needs, reached from libpng's callbacks. libpng reports errors by
/// longjmp back to the setjmp in pngDecode, so that frame holds no object with a destructor.
struct PngDecoder
{
    QFile *file = nullptr;
    const LoadOptions *options = nullptr;
    LoadedImage *target = nullptr;
    std::vector<unsigned char> *row = nullptr;
    png_uint_32 width = 0, height = 0;
    enum { NoError, NotPng, EndsEarly, TooLarge, NoMemory, Libpng, Cancelled } failure = NoError;
    char message[256] = {};
};

PngDecoder &decoderOf(png_structp png)
{
    return *static_cast<PngDecoder *>(png_get_error_ptr(png));
}

// libpng's default handlers print to stderr ("libpng error: ..."); the one message the user
// sees is ours, which carries libpng's text. Warnings (a damaged ancillary chunk, extra data
// after the picture) change nothing we read and stay quiet.
void pngErrorExit(png_structp png, png_const_charp text)
{
    PngDecoder &d = decoderOf(png);
    if (d.failure == PngDecoder::NoError) {
        d.failure = PngDecoder::Libpng;
        std::snprintf(d.message, sizeof d.message, "%s", text);
    }
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Reads from the open QFile; a file that ends inside a chunk ends the decode.
void pngRead(png_structp png, png_bytep data, png_size_t length)
{
    PngDecoder &d = *static_cast<PngDecoder *>(png_get_io_ptr(png));
    if (d.file->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length)) {
        d.failure = PngDecoder::EndsEarly;
        png_error(png, "file ends early");
    }
}

// Transparent parts of a picture are background: they count as white, so a logo on a clear
// ground lifts off a flat white plane (and "Ignore white pixel" drops it). Partly transparent
// pixels are blended with white.
constexpr unsigned overWhite(unsigned c, unsigned a, unsigned max)
{
    return (c * a + max * (max - a) + max / 2) / max;
}

// A 16-bit sample to 8 bits, rounded (v / 257), as Qt's conversions do.
constexpr unsigned to8(unsigned v)
{
    return (v * 255 + 32767) / 65535;
}

unsigned big16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

/// Stores `count` pixels of one decoded row (RGBA, 8 or 16 bits a sample) into the result's
/// row y, at columns x0, x0 + step, ...
void storePixels(const PngDecoder &d, const unsigned char *p, int bitDepth, int y, int x0, int step,
                 int count)
{
    LoadedImage &t = *d.target;
    if (t.sixteenBit) {
        std::uint16_t *out = t.levels.row(y) + x0;
        for (int i = 0; i < count; ++i, p += 8, out += step) {
            const unsigned a = big16(p + 6);
            const unsigned r = overWhite(big16(p), a, 65535), g = overWhite(big16(p + 2), a, 65535),
                           b = overWhite(big16(p + 4), a, 65535);
            // the same rule as for 8 bits: a colour's gray is the truncated mean
            *out = std::uint16_t(r == g && g == b ? r : (r + g + b) / 3);
        }
    } else if (bitDepth == 16) {
        TColor *out = t.image.row(y) + x0;
        for (int i = 0; i < count; ++i, p += 8, out += step) {
            const unsigned a = to8(big16(p + 6));
            *out = rgbColor(overWhite(to8(big16(p)), a, 255), overWhite(to8(big16(p + 2)), a, 255),
                            overWhite(to8(big16(p + 4)), a, 255));
        }
    } else {
        TColor *out = t.image.row(y) + x0;
        for (int i = 0; i < count; ++i, p += 4, out += step)
            *out =
                rgbColor(overWhite(p[0], p[3], 255), overWhite(p[1], p[3], 255), overWhite(p[2], p[3], 255));
    }
}

/// The result's raster; false when there is no memory for it. Its pixels are not cleared
/// first: the rows (of an interlaced file, its seven passes together) set every one, and
/// clearing 400 MB took up to half a second in which a cancel was not heard.
bool makeTarget(PngDecoder &d, bool sixteenBit)
{
    try {
        d.target->sixteenBit = sixteenBit;
        if (sixteenBit)
            d.target->levels = Image16(int(d.width), int(d.height), kUninitialised);
        else
            d.target->image = Bild(int(d.width), int(d.height), kUninitialised);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool resizeRow(PngDecoder &d, std::size_t bytes)
{
    try {
        d.row->resize(bytes);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool cancelled(const PngDecoder &d)
{
    return d.options->cancelled && d.options->cancelled();
}

/// The decode itself; true when the whole picture was read.
bool pngDecode(PngDecoder &d, png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &d, pngRead);
    png_set_sig_bytes(png, 8);
    // Only the chunks that make the picture are read: text (zTXt, iTXt can inflate a few
    // kilobytes into megabytes each), colour profiles and all the rest are skipped unread. We
    // apply no gamma or colour profile anyway.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    if (d.width > png_uint_32(kMaxImageSide) || d.height > png_uint_32(kMaxImageSide) ||
        (long long)d.width * d.height > kMaxImagePixels) {
        d.failure = PngDecoder::TooLarge;
        return false;
    }
    const int bitDepth = png_get_bit_depth(png, info);
    // Every kind of PNG becomes RGBA of 8 or 16 bits a sample: palettes and small gray depths
    // expanded, a tRNS colour made transparent, gray copied to three channels, opaque alpha
    // added where there is none.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    const int passes =
        png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7 ? PNG_INTERLACE_ADAM7_PASSES : 1;
    png_read_update_info(png, info);
    if (!resizeRow(d, png_get_rowbytes(png, info)) ||
        !makeTarget(d, d.options->keepSixteenBits && bitDepth == 16)) {
        d.failure = PngDecoder::NoMemory;
        return false;
    }

    // An interlaced file comes as seven smaller pictures; each row of one goes to every
    // eighth, fourth or second pixel of a row of ours, so no whole-size buffer is needed.
    for (int pass = 0; pass < passes; ++pass) {
        const bool all = passes == 1;
        const int cols = all ? int(d.width) : int(PNG_PASS_COLS(d.width, pass));
        const int rows = all ? int(d.height) : int(PNG_PASS_ROWS(d.height, pass));
        if (cols == 0 || rows == 0)
            continue; // libpng skips empty passes too
        const int x0 = all ? 0 : int(PNG_PASS_START_COL(pass)),
                  xStep = all ? 1 : 1 << PNG_PASS_COL_SHIFT(pass);
        const int y0 = all ? 0 : int(PNG_PASS_START_ROW(pass)),
                  yStep = all ? 1 : 1 << PNG_PASS_ROW_SHIFT(pass);
        for (int r = 0; r < rows; ++r) {
            if (cancelled(d)) {
                d.failure = PngDecoder::Cancelled;
                return false;
            }
            png_read_row(png, d.row->data(), nullptr);
            storePixels(d, d.row->data(), bitDepth, y0 + r * yStep, x0, xStep, cols);
        }
    }
    // Reading on to the end chunk also catches a file cut off after its last row.
    png_read_end(png, nullptr);
    return true;
}

} // namespace

LoadedImage readPng(QFile &file, const QString &path, const LoadOptions &options)
{
    unsigned char signature[8] = {};
    if (file.read(reinterpret_cast<char *>(signature), 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        imageError(path, "it is not a valid PNG image");

    LoadedImage result;
    std::vector<unsigned char> row;
    PngDecoder d;
    d.file = &file;
    d.options = &options;
    d.target = &result;
    d.row = &row;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, pngErrorExit, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        imageError(path, "there is not enough memory to read it");
    }
    const bool complete = pngDecode(d, png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    if (complete)
        return result;

    switch (d.failure) {
    case PngDecoder::EndsEarly:
        imageError(path, "file ends after " + bytesText(file.size()) + ", inside its PNG data");
    case PngDecoder::TooLarge:
        checkImageLimits(path, d.width, d.height);
        break;
    case PngDecoder::NoMemory:
        imageError(path, "there is not enough memory for " + std::to_string(d.width) + " x " +
                             std::to_string(d.height) + " pixels");
    case PngDecoder::Cancelled:
        throw LoadCancelled();
    default:
        break;
    }
    imageError(path, "it is not a valid PNG image (" + std::string(d.message) + ")");
}

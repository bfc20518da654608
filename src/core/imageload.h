// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "raster.h"

#include <QString>

#include <exception>
#include <functional>

/// The largest image the program reads: at most this many pixels wide and high...
constexpr int kMaxImageSide = 16384;
/// ...and at most this many pixels in all (a 100-megapixel image needs 400 MB as working image).
constexpr long long kMaxImagePixels = 100'000'000;

/// True when the file goes to the JPEG reader: its extension (from the last dot of the file
/// name, not of a folder) is ".jpg" in any letter case. Everything else, ".jpeg" included,
/// is read as a Windows bitmap.
bool isJpegFile(const QString &path);

/// True when the file goes to the PNG reader: its extension is ".png" in any letter case.
bool isPngFile(const QString &path);

/// Asked now and then while a picture is decoded (at every JPEG scan and every row, every PNG
/// row): returning true stops the load at once with LoadCancelled. The converter hands in its
/// Ctrl-C flag. An empty function never cancels.
using LoadCancel = std::function<bool()>;

/// Thrown by a load that was cancelled. Not a TalvorinError: nothing is wrong with the file.
class LoadCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "loading the image was cancelled"; }
};

/// What load hands back: an 8-bit working image, or (only when asked for with
/// keepSixteenBits and the file is a PNG of 16 bits a sample) 16-bit gray levels.
struct LoadedImage
{
    Bild image;     ///< empty when sixteenBit
    Bild16 levels;  ///< 16-bit gray levels, empty unless sixteenBit
    bool sixteenBit = false;
    int width() const { return sixteenBit ? levels.width() : image.width(); }
    int height() const { return sixteenBit ? levels.height() : image.height(); }
};

struct LoadOptions
{
    /// Keep all 16 bits of a 16-bit PNG (the converter's heights); otherwise every file
    /// becomes an 8-bit working image.
    bool keepSixteenBits = false;
    LoadCancel cancelled;
};

/// Reads a BMP, JPEG or PNG file (chosen by isJpegFile and isPngFile) in one pass: the file is
/// opened once and its header read once. Throws TalvorinError naming the file and the reason
/// when the file is missing, not an ordinary file (a folder, a named pipe, a device: refused
/// before it is opened for reading, so nothing waits on it), unreadable, not of its type, cut
/// short, or larger than the limits above; nothing is returned then, so a caller's current
/// image stays as it was. Throws LoadCancelled when options.cancelled says so.
///
/// Bitmaps: 1, 4 and 8 bits with palette (a pixel whose index lies past the palette is black),
/// RLE4 and RLE8 when every pixel is written (runs that skip pixels are refused: their colour
/// would be undefined), 16 bits (5-5-5 or bit fields), 24 and 32 bits, bottom-up and top-down,
/// Windows and OS/2 headers; alpha is ignored. The headers are checked against the file size
/// before decoding, so a file cut short is an error, never a picture with garbage rows.
/// JPEG: gray, RGB/YCbCr, CMYK and YCCK (converted to RGB; Adobe's inverted CMYK is recognised
/// by its marker). A file that ends early or whose coded data is corrupt is an error. So is a
/// file whose scans break the progression rules (a scan that repeats data already read), that
/// has more than kMaxJpegScans scans or whose scans go over more than kMaxJpegScanBlocks
/// blocks: such files only serve to tie up the decoder.
/// PNG: every colour type and bit depth, interlaced or not; transparent parts become white.
/// Only the chunks that make the picture are decoded (text, colour profiles and every other
/// ancillary chunk are skipped unread), so a small file cannot expand into gigabytes.
/// Peak memory at the size limit: a bitmap up to 8 bytes a pixel (Qt's decoded picture beside
/// the working image); a JPEG 4 bytes a pixel plus, for progressive and multi-scan files, 2 for
/// each full-size component (libjpeg keeps the whole picture's coefficients); a PNG 4 bytes a
/// pixel (2 with 16 bits kept) plus one row. Measured times: docs/robustness.md.
LoadedImage load(const QString &path, const LoadOptions &options = {});

/// The 8-bit working image of any image file: load(path) without 16 bits.
Bild loadImage(const QString &path, const LoadCancel &cancelled = {});

/// The most scans a JPEG file may have. libjpeg's own encoder writes at most 18 (progressive
/// CMYK), other common encoders fewer than 30; each further scan can cost a pass over the whole
/// picture.
constexpr int kMaxJpegScans = 100;

/// The most 8 x 8 blocks all scans of a JPEG file together may go over (a scan goes over every
/// block of its components, even when it carries almost no data; some 10 to 30 ns each). That
/// is 7.7 passes over a CMYK picture at the size limit, 10 over a colour and 30 over a gray one;
/// libjpeg's progressive files need at most 6 passes.
constexpr long long kMaxJpegScanBlocks = 48'000'000;

/// The figures of 16-bit heights.
struct GrayStatistics16
{
    std::uint16_t minGrauWert = 65535;
    std::uint16_t maxGrauWert = 0;
    int graustufen = 0; ///< distinct levels
};

/// Reads a 16-bit PNG (gray or colour) with all 16 bits of each level; colours become the
/// truncated mean of their channels, transparent parts white. Returns false, touching nothing,
/// when the file is not a 16-bit PNG. Throws TalvorinError like load for a damaged or
/// oversized file. (load with keepSixteenBits does the same in one pass for any file.)
bool loadImage16(const QString &path, Bild16 &target);

/// Darkest and brightest level and the number of distinct levels of 16-bit heights.
GrayStatistics16 statistics16(const Bild16 &image);

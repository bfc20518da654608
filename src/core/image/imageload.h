// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loadoptions.h"
#include "raster.h"

#include <QByteArray>
#include <QString>

/// The extension rule, for a file whose first bytes name none of the formats: true when its
/// extension (from the last dot of the file name, not of a folder) is ".jpg" in any letter
/// case, so that such a file gets the JPEG reader's message.
bool isJpegFile(const QString &path);

/// The same for ".png" and the PNG reader. Any other such file goes to the bitmap reader.
bool isPngFile(const QString &path);

/// The readers.
enum class ImageKind {
    Bitmap,
    Jpeg,
    Png,
};

/// The reader for a file that starts with `head`: JPEG for FF D8 FF, PNG for its eight-byte
/// signature, the bitmap reader for "BM"; a start that names none of them goes by the extension
/// rule above (its reader then says what is wrong). So a JPEG named ".jpeg" or a PNG named
/// ".bmp" reads as what it is, and every file the extensions chose before reads the same.
ImageKind imageKind(const QByteArray &head, const QString &path);

/// Reads a BMP, JPEG or PNG file (the reader chosen by imageKind) in one pass: the file is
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

/// The figures of 16-bit heights.
struct GrayStatistics16
{
    std::uint16_t minGray = 65535;
    std::uint16_t maxGray = 0;
    int levelCount = 0; ///< distinct levels
};

/// Reads a 16-bit PNG (gray or colour) with all 16 bits of each level; colours become the
/// truncated mean of their channels, transparent parts white. Returns false, touching nothing,
/// when the file is not a 16-bit PNG. Throws TalvorinError like load for a damaged or
/// oversized file. (load with keepSixteenBits does the same in one pass for any file.)
bool loadImage16(const QString &path, Image16 &target);

/// Darkest and brightest level and the number of distinct levels of 16-bit heights.
GrayStatistics16 statistics16(const Image16 &image, const LoadCancel &cancelled = {});

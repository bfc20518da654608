// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "raster.h"

#include <QString>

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

/// Reads a BMP, JPEG or PNG file (chosen by isJpegFile) into a new raster of colour values.
/// Throws TalvorinError naming the file and the reason when the file is missing, unreadable,
/// not of its type, cut short, or larger than the limits above; nothing is returned then, so
/// a caller's current image stays as it was.
///
/// Bitmaps: 1, 4 and 8 bits with palette (a pixel whose index lies past the palette is black),
/// RLE4 and RLE8 when every pixel is written (runs that skip pixels are refused: their colour
/// would be undefined), 16 bits (5-5-5 or bit fields), 24 and 32 bits, bottom-up and top-down,
/// Windows and OS/2 headers; alpha is ignored. The headers are checked against the file size
/// before decoding, so a file cut short is an error, never a picture with garbage rows.
/// JPEG: gray, RGB/YCbCr, CMYK and YCCK (converted to RGB; Adobe's inverted CMYK is recognised
/// by its marker). A file that ends early or whose coded data is corrupt is an error.
/// Memory: at most the returned raster plus one decoded picture (BMP) or one row (JPEG).
Bild loadImage(const QString &path);

/// The figures of 16-bit heights.
struct GrayStatistics16
{
    std::uint16_t minGrauWert = 65535;
    std::uint16_t maxGrauWert = 0;
    int graustufen = 0; ///< distinct levels
};

/// Reads a 16-bit PNG (gray or colour) with all 16 bits of each level; colours become the
/// truncated mean of their channels, transparent parts white. Returns false, touching nothing,
/// when the file is not a 16-bit PNG (the caller then reads it with loadImage). Throws
/// TalvorinError like loadImage for a damaged or oversized file.
bool loadImage16(const QString &path, Bild16 &target);

/// Darkest and brightest level and the number of distinct levels of 16-bit heights.
GrayStatistics16 statistics16(const Bild16 &image);

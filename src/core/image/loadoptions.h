// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a load is asked to do and what it hands back, with the size limits every reader keeps.
// Shared by the load (imageload.h) and the readers it calls, which know nothing of each other.

#include "raster.h"

#include <exception>
#include <functional>

/// The largest image the program reads: at most this many pixels wide and high...
constexpr int kMaxImageSide = 16384;
/// ...and at most this many pixels in all (a 100-megapixel image needs 400 MB as working image).
constexpr long long kMaxImagePixels = 100'000'000;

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
    Image16 levels; ///< 16-bit gray levels, empty unless sixteenBit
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

/// The most scans a JPEG file may have. libjpeg's own encoder writes at most 18 with
/// jpeg_simple_progression (progressive CMYK; 10 for colour, 6 for gray), hand-made scripts for
/// it some 30; each further scan can cost a pass over the whole picture.
constexpr int kMaxJpegScans = 100;

/// The most 8 x 8 blocks all scans of a JPEG file together may go over (a scan goes over every
/// block of its components, even when it carries almost no data; some 10 to 30 ns each). At
/// the size limit that is 64 passes over one full-resolution component: over a gray picture 64
/// times, over 4:4:4 colour 21, over CMYK 16. libjpeg's jpeg_simple_progression needs 6 such
/// component passes for gray, 14 for 4:4:4 colour and 24 for CMYK; a hand-made script of 31
/// scans for 4:4:4 colour (cjpeg -scans) 33, and was refused at the former 48 million. What
/// stops the scan bombs is the progression rule (each coefficient bit is brought once:
/// scanFollowsRules in jpegreader.cpp) with the scan limit; this bound keeps the cost of a valid
/// file of many passes at that of an honest large one (figures in docs/robustness.md).
constexpr long long kMaxJpegScanBlocks = 101'000'000; // 64 passes of 1.56 million and the edges' padding

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the bitmap, JPEG and PNG readers share: the one error text, the size limits and the
// working image. Used only by the readers and by imageload.cpp, not a public header.

#include "raster.h"

#include <QString>

#include <string>

/// Throws TalvorinError `Cannot read image "<path>": <reason>.` (the full stop is added when
/// the reason has none).
[[noreturn]] void imageError(const QString &path, std::string reason);

/// "1 byte", "2 bytes".
std::string bytesText(long long n);

/// Refuses sizes above the documented limits (kMaxImageSide, kMaxImagePixels) before anything
/// of that size is allocated.
void checkImageLimits(const QString &path, long long width, long long height);

/// Raises Qt's process-wide allocation limit for image readers far enough for the largest
/// picture we accept (Qt refuses pictures above 128 MB by default). Only ever raises it.
void raiseAllocationLimit();

/// The working image of the given size; running out of memory is an error naming the file.
Bild makeImage(const QString &path, int width, int height);
/// The same with its pixels not set, for a reader that sets every one (raster.h).
Bild makeImage(const QString &path, int width, int height, Uninitialised);

/// The colour value of a working-image pixel: red in the low byte, top byte 0.
constexpr TColor rgbColor(unsigned r, unsigned g, unsigned b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

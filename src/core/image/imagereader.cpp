// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagereader.h"

#include "filename.h"
#include "loadoptions.h"
#include "talvorinerror.h"

#include <QDir>
#include <QImageReader>

#include <mutex>
#include <new>

// Turns problems met while reading an image into one form of TalvorinError and guards the memory a
// picture may take. The limit check and both makeImage overloads end in imageError, which never
// returns. A reader should check the limits first, since makeImage tests no size itself and
// reports only a failed allocation.
void imageError(const QString &path, std::string reason)
{
    // The empty test must come first, because back() on an empty string is undefined. "bad header"
    // becomes "bad header.", while a reason already ending in a full stop stays as it is.
    if (reason.empty() || reason.back() != '.')
        reason += '.';
    throw TalvorinError("Cannot read image \"" + FileName::text(QDir::toNativeSeparators(path)) +
                        "\": " + reason);
}

std::string bytesText(long long n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

void checkImageLimits(const QString &path, long long width, long long height)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxImageSide || height > kMaxImageSide)
        imageError(path, "the image is " + size + ", more than the limit of " +
                             std::to_string(kMaxImageSide) + " pixels per side");
    // The side test above has already bounded both factors, so this product cannot overflow.
    if (width * height > kMaxImagePixels)
        imageError(path, "the image is " + size + ", more than the limit of " +
                             std::to_string(kMaxImagePixels) + " pixels in all");
}

void raiseAllocationLimit()
{
    // A 16384 x 6103 photo at 4 bytes a pixel needs up to 400 MB (a 16-bit PNG of that size
    // twice as much). Once per process: the converter may load several images on several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] {
        // Allows 8 bytes a pixel; the + 1 makes up for the truncating division, so 100 million
        // pixels would give 762 + 1 = 763.
        constexpr int kLimitMB = int(kMaxImagePixels * 8 / (1024 * 1024)) + 1;
        if (QImageReader::allocationLimit() < kLimitMB)
            QImageReader::setAllocationLimit(kLimitMB);
    });
}

Bild makeImage(const QString &path, int width, int height)
{
    try {
        return Bild(width, height);
    } catch (const std::bad_alloc &) {
        // No return is needed after this, as imageError is [[noreturn]]; other exceptions pass
        // through unchanged.
        imageError(path, "there is not enough memory for " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
    }
}

Bild makeImage(const QString &path, int width, int height, Uninitialised)
{
    try {
        return Bild(width, height, kUninitialised);
    } catch (const std::bad_alloc &) {
        imageError(path, "there is not enough memory for " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "pngreader.h"

#include "imagereader.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

namespace {

bool isSixteenBit(QImage::Format f)
{
    return f == QImage::Format_Grayscale16 || f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64 ||
           f == QImage::Format_RGBA64_Premultiplied;
}

// Reads the whole picture after checking its size from the header.
QImage readWhole(QFile &file, const QString &path)
{
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false); // a PNG or nothing, whatever the bytes say
    const QSize size = reader.size();
    if (!size.isValid())
        imageError(path, "it is not a valid PNG image");
    checkImageLimits(path, size.width(), size.height());
    raiseAllocationLimit();
    QImage image;
    if (!reader.read(&image) || image.size() != size)
        imageError(path, "it is not a valid PNG image, or it is damaged or cut short");
    return image;
}

// Transparent parts of a picture are background: they count as white, so a logo on a clear
// ground lifts off a flat white plane (and "Ignore white pixel" drops it). Partly transparent
// pixels are blended with white.
constexpr unsigned overWhite(unsigned c, unsigned a, unsigned max)
{
    return (c * a + max * (max - a) + max / 2) / max;
}

} // namespace

Bild readPng(QFile &file, const QString &path)
{
    QImage image = readWhole(file, path);
    image.convertTo(QImage::Format_ARGB32);
    Bild target = makeImage(path, image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto *source = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        TColor *row = target.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const unsigned a = unsigned(qAlpha(source[x]));
            row[x] = rgbColor(overWhite(unsigned(qRed(source[x])), a, 255),
                              overWhite(unsigned(qGreen(source[x])), a, 255),
                              overWhite(unsigned(qBlue(source[x])), a, 255));
        }
    }
    return target;
}

bool readPng16(QFile &file, const QString &path, Bild16 &target)
{
    QImage::Format format = QImage::Format_Invalid;
    {
        QImageReader probe(&file, "png");
        probe.setAutoDetectImageFormat(false);
        format = probe.imageFormat();
    }
    if (!isSixteenBit(format))
        return false;
    file.seek(0);
    QImage image = readWhole(file, path);
    if (!isSixteenBit(image.format()))
        return false;
    Bild16 levels;
    try {
        levels = Bild16(image.width(), image.height());
    } catch (const std::bad_alloc &) {
        imageError(path, "there is not enough memory for " + std::to_string(image.width()) + " x " +
                             std::to_string(image.height()) + " pixels");
    }
    if (image.format() == QImage::Format_Grayscale16) {
        for (int y = 0; y < image.height(); ++y) {
            const auto *source = reinterpret_cast<const std::uint16_t *>(image.constScanLine(y));
            std::copy(source, source + image.width(), levels.row(y));
        }
    } else {
        image.convertTo(QImage::Format_RGBA64);
        for (int y = 0; y < image.height(); ++y) {
            const auto *source = reinterpret_cast<const QRgba64 *>(image.constScanLine(y));
            std::uint16_t *row = levels.row(y);
            for (int x = 0; x < image.width(); ++x) {
                const QRgba64 p = source[x];
                const unsigned a = p.alpha();
                const unsigned r = overWhite(p.red(), a, 65535), g = overWhite(p.green(), a, 65535),
                               b = overWhite(p.blue(), a, 65535);
                // the same rule as for 8 bits: a colour's gray is the truncated mean
                row[x] = std::uint16_t(r == g && g == b ? r : (r + g + b) / 3);
            }
        }
    }
    target = std::move(levels);
    return true;
}

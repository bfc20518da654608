// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small images made in code for the tests, as QImage, as encoded bytes, or written to a file.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

/// The gray colour of `level` (0 to 255).
inline QRgb grayRgb(int level)
{
    return qRgb(level, level, level);
}

/// A w x h picture whose pixel (x, y) has the colour colour(x, y).
inline QImage paintedImage(int w, int h, const std::function<QRgb(int, int)> &colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, colour(x, y));
    return img;
}

/// The picture encoded by Qt as `format` ("PNG", "BMP", "JPEG").
inline QByteArray encodedImage(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot encode the test image as %s", format);
    return data;
}

/// Writes a w x h BMP whose pixel (x, y) has the colour colour(x, y); returns the path.
inline QString writeBmp(const QString &path, int w, int h, const std::function<QRgb(int, int)> &colour)
{
    if (!paintedImage(w, h, colour).save(path, "BMP"))
        qFatal("cannot write the test image %s", qPrintable(path));
    return path;
}

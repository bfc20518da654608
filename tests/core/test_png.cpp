// SPDX-License-Identifier: GPL-3.0-or-later
#include "imageload.h"

#include "talvorinerror.h"
#include "export.h"
#include "testhelpers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

QByteArray pngBytes(const QImage &img)
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "PNG"));
    return data;
}

QString schreibe(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

} // namespace

TEST(PngLaden, EightBitColourGrayAndTransparency)
{
    QTemporaryDir dir;
    QImage img(3, 2, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(10, 20, 30, 0));   // fully transparent: white
    img.setPixel(2, 0, qRgba(0, 0, 0, 128));    // half transparent black over white
    img.setPixel(0, 1, qRgba(7, 7, 7, 255));
    img.setPixel(1, 1, qRgba(255, 255, 255, 255));
    img.setPixel(2, 1, qRgba(1, 2, 3, 255));
    for (const char *name : {"a.png", "b.PNG", "c.Png"}) {
        SCOPED_TRACE(name);
        const Bild b = loadImage(schreibe(dir, QString::fromLatin1(name), pngBytes(img)));
        ASSERT_EQ(b.width(), 3);
        EXPECT_EQ(b.pixel(0, 0), 0x0000FFu);
        EXPECT_EQ(b.pixel(1, 0), kWhite);
        EXPECT_EQ(b.pixel(2, 0), Grau2Color(127));
        EXPECT_EQ(b.pixel(0, 1), Grau2Color(7));
        EXPECT_EQ(b.pixel(2, 1), 0x030201u);
    }
    Bild16 h;
    EXPECT_FALSE(loadImage16(dir.filePath(QStringLiteral("a.png")), h)) << "8-bit PNGs take the 8-bit road";
}

TEST(PngLaden, DamagedFilesAreRefused)
{
    QTemporaryDir dir;
    QImage img(16, 9, QImage::Format_RGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x)
            img.setPixel(x, y, qRgb(x * 13, y * 20, (x * y) % 256));
    const QByteArray voll = pngBytes(img);
    const Bild ganz = loadImage(schreibe(dir, QStringLiteral("ganz.png"), voll));
    // Cut at every length: refused, or (when only the closing chunk is missing and every pixel
    // arrived) exactly the whole picture; never a picture with made-up rows.
    int abgelehnt = 0;
    for (qsizetype n = 0; n < voll.size(); ++n) {
        SCOPED_TRACE(n);
        const QString path = schreibe(dir, QStringLiteral("t.png"), voll.left(n));
        try {
            EXPECT_EQ(loadImage(path), ganz);
            EXPECT_GE(n, voll.size() - 12) << "only the end chunk may be missing";
        } catch (const TalvorinError &e) {
            ++abgelehnt;
            EXPECT_NE(std::string(e.what()).find("t.png"), std::string::npos);
        }
    }
    EXPECT_GE(abgelehnt, voll.size() - 12);
    // a BMP or a text named .png
    EXPECT_THROW(loadImage(schreibe(dir, QStringLiteral("x.png"), "BM this is no png")), TalvorinError);
    // a PNG named .bmp goes to the bitmap reader and fails there
    EXPECT_THROW(loadImage(schreibe(dir, QStringLiteral("y.bmp"), voll)), TalvorinError);
}

TEST(loadImage16, KeepsSixteenBitLevels)
{
    QTemporaryDir dir;
    QImage img(300, 2, QImage::Format_Grayscale16);
    for (int x = 0; x < 300; ++x) {
        reinterpret_cast<std::uint16_t *>(img.scanLine(0))[x] = std::uint16_t(1000 + x * 7);
        reinterpret_cast<std::uint16_t *>(img.scanLine(1))[x] = std::uint16_t(1000 + x * 7 + 3);
    }
    const QString path = schreibe(dir, QStringLiteral("h.png"), pngBytes(img));
    Bild16 h;
    ASSERT_TRUE(loadImage16(path, h));
    EXPECT_EQ(h.pixel(5, 0), 1035);
    EXPECT_EQ(h.pixel(5, 1), 1038);
    const GrayStatistics16 s = statistics16(h);
    EXPECT_EQ(s.minGrauWert, 1000);
    EXPECT_EQ(s.maxGrauWert, 1000 + 299 * 7 + 3);
    EXPECT_EQ(s.graustufen, 600);

    // Heights use the full 16 bits: 600 distinct Z values, more than 8 bits could give.
    ReliefOptions o;
    o.cube = false;
    SammelSink sink;
    BildAuslesen(ReliefInput16{h, 150.0, s.minGrauWert, s.maxGrauWert}, o, sink);
    std::set<double> z;
    for (const TReal3DFace &f : sink.faces)
        for (int k = 0; k < 4; ++k)
            z.insert(f[std::size_t(3 * k + 2)]);
    EXPECT_EQ(z.size(), 600u);
    EXPECT_EQ(*z.rbegin(), o.values.Tiefe3D); // the darkest level is the top, dark high
    EXPECT_EQ(*z.begin(), 0.0);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// ReliefSource, the preparation the window and the converter share: the figures of a loaded
// file on the scale of the heights it keeps, the edge fill, and the depths a run takes from
// the image. Every picture is made here with Qt's encoders.
#include "reliefsource.h"

#include "talvorinerror.h"
#include "testfiles.h"
#include "testhelpers.h"
#include "testimages.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Rows = std::initializer_list<std::initializer_list<int>>;

QImage grayImage8(Rows rows)
{
    QImage img(int(rows.begin()->size()), int(rows.size()), QImage::Format_Grayscale8);
    int y = 0;
    for (const auto &row : rows) {
        int x = 0;
        for (int level : row)
            img.scanLine(y)[x++] = uchar(level);
        ++y;
    }
    return img;
}

QImage grayImage16(Rows rows)
{
    QImage img(int(rows.begin()->size()), int(rows.size()), QImage::Format_Grayscale16);
    int y = 0;
    for (const auto &row : rows) {
        int x = 0;
        for (int level : row)
            reinterpret_cast<quint16 *>(img.scanLine(y))[x++] = quint16(level);
        ++y;
    }
    return img;
}

/// The picture as a PNG of 16 bits a sample. Qt keeps the depth of 16-bit formats; should it
/// ever write 8 bits, the cases below would test nothing of the 16-bit road, so that ends here.
QByteArray png16(const QImage &image)
{
    const QByteArray png = encodedImage(image, "PNG");
    if (png.size() < 25 || png[24] != 16) // the header's bit depth
        qFatal("Qt did not write a PNG of 16 bits a sample");
    return png;
}

// Levels of the 16-bit fixture: 4112 and 4113 share their top byte, so the 8-bit image has one
// level fewer. Each is a multiple of 257 or one more, so its 8-bit level is the same whether
// the reader keeps the top byte or scales.
QByteArray gray16Png()
{
    return png16(grayImage16({{4112, 4113, 32896}, {61680, 4112, 32896}}));
}

struct LoadCase
{
    const char *name;
    const char *file; ///< the extension picks the reader
    std::function<QByteArray()> bytes;
    HeightBits bits;
    bool sixteen;
    int width, height;
    int minLevel, maxLevel, levels; ///< on the 0-255 or, with 16 bits, the 0-65535 scale
    int corner;                     ///< the level of pixel (0, 0), on the same scale
    const char *typeText;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<LoadCase> loadCases()
{
    // Colours become the truncated mean of their channels: (255, 0, 0) is 85, (90, 60, 30) 60.
    const auto colourBmp = [] {
        const QRgb pixels[2][4] = {{qRgb(255, 0, 0), grayRgb(200), grayRgb(0), grayRgb(10)},
                                   {grayRgb(255), qRgb(90, 60, 30), grayRgb(200), grayRgb(0)}};
        return encodedImage(paintedImage(4, 2, [&](int x, int y) { return pixels[y][x]; }), "BMP");
    };
    const auto blackWhitePng = [] {
        return encodedImage(grayImage8({{0, 255, 0}, {255, 0, 255}, {0, 0, 0}}), "PNG");
    };
    // Two uniform 8 x 8 blocks: a JPEG keeps a uniform block's level exactly.
    const auto grayJpeg = [] {
        QImage img(16, 8, QImage::Format_Grayscale8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                img.scanLine(y)[x] = uchar(x < 8 ? 40 : 200);
        return encodedImage(img, "JPEG");
    };
    // Colours of 16 bits become the truncated mean too: (1028, 2056, 3086) is 2056, in 8 bits
    // (4, 8, 12) is 8. The channels are multiples of 257 or close above, so their 8-bit levels
    // do not depend on how the reader takes 8 bits from 16.
    const auto colourPng16 = [] {
        QImage img(2, 2, QImage::Format_RGBA64);
        const QRgba64 pixels[4] = {
            QRgba64::fromRgba64(1028, 2056, 3086, 65535), QRgba64::fromRgba64(60138, 60138, 60138, 65535),
            QRgba64::fromRgba64(0, 0, 3, 65535), QRgba64::fromRgba64(65535, 65535, 65535, 65535)};
        for (int i = 0; i < 4; ++i)
            img.setPixelColor(i % 2, i / 2, QColor(pixels[i]));
        return png16(img);
    };
    return {
        {"ColourBmp", "a.bmp", colourBmp, HeightBits::Eight, false, 4, 2, 0, 255, 6, 85, "Color image"},
        // Keeping 16 bits concerns 16-bit PNGs only.
        {"ColourBmpKeepSixteen", "a.bmp", colourBmp, HeightBits::KeepSixteen, false, 4, 2, 0, 255, 6, 85,
         "Color image"},
        {"BlackWhitePngKeepSixteen", "bw.png", blackWhitePng, HeightBits::KeepSixteen, false, 3, 3, 0, 255, 2,
         0, "Black/white"},
        {"GrayJpeg", "photo.jpg", grayJpeg, HeightBits::Eight, false, 16, 8, 40, 200, 2, 40, "Grayscale"},
        {"Png16AsEightBits", "h.png", gray16Png, HeightBits::Eight, false, 3, 2, 16, 240, 3, 16, "Grayscale"},
        {"Png16KeepSixteen", "h.png", gray16Png, HeightBits::KeepSixteen, true, 3, 2, 4112, 61680, 4, 4112,
         "Grayscale, 16 bits"},
        {"ColourPng16KeepSixteen", "c.png", colourPng16, HeightBits::KeepSixteen, true, 2, 2, 1, 65535, 4,
         2056, "Grayscale, 16 bits"},
        {"ColourPng16AsEightBits", "c.png", colourPng16, HeightBits::Eight, false, 2, 2, 0, 255, 4, 8,
         "Color image"},
    };
}

class ReliefSourceLoad : public testing::TestWithParam<LoadCase>
{
};

TEST_P(ReliefSourceLoad, FiguresOnTheScaleOfTheKeptHeights)
{
    const LoadCase &c = GetParam();
    QTemporaryDir dir;
    const ReliefSource s =
        ReliefSource::load(writeFile(dir.filePath(QLatin1String(c.file)), c.bytes()), c.bits);
    EXPECT_EQ(s.is16Bit(), c.sixteen);
    EXPECT_EQ(s.width(), c.width);
    EXPECT_EQ(s.height(), c.height);
    EXPECT_DOUBLE_EQ(s.aspectRatio(), double(c.width) / double(c.height));
    EXPECT_EQ(s.squares(), (long long)(c.width - 1) * (c.height - 1));
    EXPECT_EQ(s.minLevel(), c.minLevel);
    EXPECT_EQ(s.maxLevel(), c.maxLevel);
    EXPECT_EQ(s.levels(), c.levels);
    EXPECT_EQ(s.typeText().toStdString(), c.typeText);
    // The heights live in the one raster of their depth; the other stays empty.
    if (c.sixteen) {
        EXPECT_TRUE(s.image().isEmpty());
        ASSERT_EQ(s.levels16().width(), c.width);
        EXPECT_EQ(s.levels16().pixel(0, 0), c.corner);
    } else {
        EXPECT_TRUE(s.levels16().isEmpty());
        ASSERT_EQ(s.image().width(), c.width);
        EXPECT_EQ(s.image().pixel(0, 0), Grau2Color(std::uint8_t(c.corner))) << "converted to gray";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReliefSourceLoad, testing::ValuesIn(loadCases()),
                         [](const testing::TestParamInfo<LoadCase> &param) {
                             return std::string(param.param.name);
                         });

TEST(ReliefSource, MissingFileIsRefusedByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.png"));
    try {
        (void)ReliefSource::load(path, HeightBits::KeepSixteen);
        FAIL() << "a missing file loaded";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
}

// The darkest (0) and brightest (255) levels lie inside, so an edge fill paints levels the
// border did not have; the border itself is neither all dark nor all bright.
constexpr int kEdgeLevels[4][5] = {
    {50, 60, 70, 80, 90}, {60, 0, 255, 30, 90}, {70, 20, 100, 40, 90}, {80, 90, 90, 90, 90}};

ReliefSource edgeSource(bool sixteen, const QTemporaryDir &dir)
{
    if (!sixteen) {
        Bild image(5, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                image.setPixel(x, y, Grau2Color(std::uint8_t(kEdgeLevels[y][x])));
        return ReliefSource::fromImage(image);
    }
    // The same picture on the 16-bit scale, one above each multiple of 257: no level is an
    // 8-bit level spread to 16 bits.
    QImage img(5, 4, QImage::Format_Grayscale16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const int level = kEdgeLevels[y][x];
            reinterpret_cast<quint16 *>(img.scanLine(y))[x] = quint16(level == 255 ? 65535 : level * 257 + 1);
        }
    return ReliefSource::load(writeFile(dir.filePath(QStringLiteral("edge.png")), png16(img)),
                              HeightBits::KeepSixteen);
}

int levelAt(const ReliefSource &s, int x, int y)
{
    return s.is16Bit() ? s.levels16().pixel(x, y) : ColorToZ(s.image().pixel(x, y));
}

struct EdgeCase
{
    const char *name;
    bool sixteen;
    EdgeFill fill;
    int level; ///< the level the border must take
};

void PrintTo(const EdgeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReliefSourceEdge : public testing::TestWithParam<EdgeCase>
{
};

TEST_P(ReliefSourceEdge, FillPaintsTheBorderAndKeepsTheFiguresOfTheFile)
{
    const EdgeCase &c = GetParam();
    QTemporaryDir dir;
    ReliefSource s = edgeSource(c.sixteen, dir);
    ASSERT_EQ(s.is16Bit(), c.sixteen);
    const int minLevel = s.minLevel(), maxLevel = s.maxLevel(), levels = s.levels();
    std::vector<int> inside;
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x)
            inside.push_back(levelAt(s, x, y));
    EXPECT_FALSE(s.edgeIs(EdgeFill::Dark));
    EXPECT_FALSE(s.edgeIs(EdgeFill::Bright));

    s.fillEdge(c.fill);
    EXPECT_TRUE(s.edgeIs(c.fill));
    EXPECT_FALSE(s.edgeIs(c.fill == EdgeFill::Dark ? EdgeFill::Bright : EdgeFill::Dark));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            if (x == 0 || y == 0 || x == 4 || y == 3) {
                EXPECT_EQ(levelAt(s, x, y), c.level) << x << "," << y;
            }
    std::vector<int> insideAfter;
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x)
            insideAfter.push_back(levelAt(s, x, y));
    EXPECT_EQ(insideAfter, inside) << "only the one-pixel border changes";
    // The figures stay those of the file (the window shows them after a fill too).
    EXPECT_EQ(s.minLevel(), minLevel);
    EXPECT_EQ(s.maxLevel(), maxLevel);
    EXPECT_EQ(s.levels(), levels);
}

INSTANTIATE_TEST_SUITE_P(Fills, ReliefSourceEdge,
                         testing::Values(EdgeCase{"EightBitsDark", false, EdgeFill::Dark, 0},
                                         EdgeCase{"EightBitsBright", false, EdgeFill::Bright, 255},
                                         EdgeCase{"SixteenBitsDark", true, EdgeFill::Dark, 1},
                                         EdgeCase{"SixteenBitsBright", true, EdgeFill::Bright, 65535}),
                         [](const testing::TestParamInfo<EdgeCase> &param) {
                             return std::string(param.param.name);
                         });

TEST(ReliefSource, EdgeIsTellsAWholeBorderOfTheDarkestOrBrightestLevel)
{
    const struct
    {
        const char *name;
        Bild image;
        bool dark, bright;
    } cases[] = {
        {"dark border", grayImage({{10, 10, 10}, {10, 200, 10}, {10, 10, 10}}), true, false},
        {"bright border", grayImage({{200, 200, 200}, {200, 10, 200}, {200, 200, 200}}), false, true},
        {"one border pixel off", grayImage({{10, 10, 10}, {10, 200, 10}, {10, 10, 11}}), false, false},
        {"one level only", grayImage({{77, 77}, {77, 77}}), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReliefSource s = ReliefSource::fromImage(c.image);
        EXPECT_EQ(s.edgeIs(EdgeFill::Dark), c.dark);
        EXPECT_EQ(s.edgeIs(EdgeFill::Bright), c.bright);
    }
}

TEST(ReliefSource, DefaultDepthFollowsWidthAndAspectWithinTheDepthField)
{
    // trunc((width + width / aspect ratio) / 40) + 1, at most the depth field's maximum.
    const struct
    {
        const char *name;
        int w, h;
        double width, depth;
    } cases[] = {
        {"wide image", 4, 2, 50, 2},              // (50 + 25) / 40 = 1.875
        {"tall image", 2, 4, 50, 4},              // (50 + 100) / 40 = 3.75
        {"exact multiple of 40", 10, 10, 100, 6}, // (100 + 100) / 40 = 5
        {"narrow relief", 4, 2, 0.01, 1},
        {"beyond the field", 1, 1000, 10000, kDepthRange.max}, // 250251 before the clamp
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ReliefSource::fromImage(Bild(c.w, c.h)).defaultDepth(c.width), c.depth);
    }
}

TEST(ReliefSource, OptionsForSetTheDepthAndRaiseTheTotalDepthOnlyWhenSunk)
{
    // A 4 x 2 image: the default depth is 2 at the width 50 and 4 at the width 100.
    const ReliefSource s = ReliefSource::fromImage(grayImage({{0, 50, 100, 150}, {200, 250, 0, 50}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *name;
        bool embossed;
        double width, totalDepth;
        std::optional<double> depth;
        double expectedDepth, expectedTotal;
    } cases[] = {
        {"given depth, sunk, total raised", false, 50, 5, 7.5, 7.5, 7.5},
        {"given depth, sunk, deeper total kept", false, 50, 10, 7.5, 7.5, 10},
        {"given depth, embossed, total kept", true, 50, 5, 7.5, 7.5, 5},
        {"default depth, sunk, total raised", false, 50, 1.5, std::nullopt, 2, 2},
        {"default depth, embossed, total kept", true, 50, 1.5, std::nullopt, 2, 1.5},
        {"default depth follows the width", false, 100, 5, std::nullopt, 4, 5},
        {"depth beyond the total's range", false, 50, 5, 1000, 1000, kTotalDepthRange.max},
        {"total not a number, sunk", false, 50, nan, 7.5, 7.5, 7.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReliefOptions base;
        base.embossed = c.embossed;
        base.solid = true;
        base.unitIndex = 1;
        base.values.Breite3D = c.width;
        base.values.GesamtTiefe3D = c.totalDepth;
        base.values.RandBreite3D = 1.25;
        base.values.Nachkommastellen = 6;
        const ReliefOptions o = s.optionsFor(base, c.depth);
        EXPECT_DOUBLE_EQ(o.values.Tiefe3D, c.expectedDepth);
        EXPECT_DOUBLE_EQ(o.values.GesamtTiefe3D, c.expectedTotal);
        // Everything else is the caller's.
        EXPECT_EQ(o.values.Breite3D, c.width);
        EXPECT_EQ(o.values.RandBreite3D, 1.25);
        EXPECT_EQ(o.values.Nachkommastellen, 6);
        EXPECT_EQ(o.embossed, c.embossed);
        EXPECT_TRUE(o.solid);
        EXPECT_EQ(o.unitIndex, 1);
    }
}

} // namespace

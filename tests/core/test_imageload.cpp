// SPDX-License-Identifier: GPL-3.0-or-later
// Loading BMP and JPEG files: routing by extension, the bit depths and colour spaces we read,
// and every way a file can be broken. All fixtures are written here, byte by byte for BMP and
// with libjpeg's compressor for JPEG.
#include "hostileimages.h"
#include "imageload.h"
#include "reliefsource.h"
#include "talvorinerror.h"
#include "testfiles.h"
#include "testhelpers.h"
#include "testimages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::string;

void put16(Bytes &out, unsigned v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(Bytes &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

/// A BMP file described by its fields; pixel(x, y) gives a palette index for 1/4/8 bits and a
/// colour 0x00BBGGRR otherwise. Rows are written bottom-up unless topDown.
struct BmpBuilder
{
    int w = 3;
    int h = 2;
    int bits = 24;
    bool topDown = false;
    int headerSize = 40; // 12 (OS/2 core), 40, 124
    std::vector<TColor> palette;
    std::uint32_t clrUsed = 0; // 0: as many as the palette has
    std::function<unsigned(int, int)> pixel = [](int x, int y) { return rgb(10 * x, 20 * y, 7); };

    Bytes bytes() const
    {
        Bytes pixels;
        const int stride = ((w * bits + 31) / 32) * 4;
        for (int i = 0; i < h; ++i) {
            const int y = topDown ? i : h - 1 - i;
            Bytes row(std::size_t(stride), '\0');
            for (int x = 0; x < w; ++x) {
                const unsigned v = pixel(x, y);
                const unsigned r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
                switch (bits) {
                case 1:
                    row[x / 8] = char(row[x / 8] | (v << (7 - x % 8)));
                    break;
                case 4:
                    row[x / 2] = char(row[x / 2] | (v << (x % 2 ? 0 : 4)));
                    break;
                case 8:
                    row[x] = char(v);
                    break;
                case 16: { // 5-5-5
                    const unsigned p = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                    row[2 * x] = char(p & 0xFF);
                    row[2 * x + 1] = char(p >> 8);
                    break;
                }
                default: // 24 and 32: blue, green, red (, unused)
                    row[std::size_t(x * bits / 8)] = char(b);
                    row[std::size_t(x * bits / 8 + 1)] = char(g);
                    row[std::size_t(x * bits / 8 + 2)] = char(r);
                }
            }
            pixels += row;
        }
        // The core header has no colour count: its palette always has 2^bits entries.
        std::vector<TColor> paletteEntries = palette;
        if (headerSize == 12 && bits <= 8)
            paletteEntries.resize(std::size_t(1) << bits, 0);
        const std::uint32_t coloursUsed = clrUsed != 0 ? clrUsed : std::uint32_t(paletteEntries.size());
        const int entry = headerSize == 12 ? 3 : 4;
        const std::uint32_t offBits = std::uint32_t(14 + headerSize + int(paletteEntries.size()) * entry);
        Bytes out = "BM";
        put32(out, offBits + std::uint32_t(pixels.size()));
        put32(out, 0);
        put32(out, offBits);
        put32(out, std::uint32_t(headerSize));
        if (headerSize == 12) {
            put16(out, unsigned(w));
            put16(out, unsigned(h));
            put16(out, 1);
            put16(out, unsigned(bits));
        } else {
            put32(out, std::uint32_t(w));
            put32(out, std::uint32_t(topDown ? -h : h));
            put16(out, 1);
            put16(out, unsigned(bits));
            put32(out, 0); // BI_RGB
            put32(out, std::uint32_t(pixels.size()));
            put32(out, 2835);
            put32(out, 2835);
            put32(out, coloursUsed);
            put32(out, 0);
            out += Bytes(std::size_t(headerSize - 40), '\0'); // V5 fields: no masks, no profile
        }
        for (TColor c : paletteEntries) {
            out += char((c >> 16) & 0xFF);
            out += char((c >> 8) & 0xFF);
            out += char(c & 0xFF);
            if (entry == 4)
                out += '\0';
        }
        return out + pixels;
    }
};

/// A bare 40-byte-header BMP head with the given fields and no pixel data of its own.
Bytes bmpHeader(std::int32_t w, std::int32_t h, unsigned bits = 24, std::uint32_t compression = 0,
                unsigned planes = 1, std::uint32_t headerSize = 40)
{
    Bytes out = "BM";
    put32(out, 0);
    put32(out, 0);
    put32(out, 14 + headerSize);
    put32(out, headerSize);
    put32(out, std::uint32_t(w));
    put32(out, std::uint32_t(h));
    put16(out, planes);
    put16(out, bits);
    put32(out, compression);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    return out;
}

/// A JPEG made with libjpeg; fill(x, y, px) writes the input components of one pixel.
Bytes jpegBytes(int w, int h, J_COLOR_SPACE input, int components,
                const std::function<void(int, int, unsigned char *)> &fill,
                J_COLOR_SPACE stored = JCS_UNKNOWN, bool adobeMarker = true)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = components;
    info.in_color_space = input;
    jpeg_set_defaults(&info);
    if (stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&info, stored);
    info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(w * components));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            fill(x, y, row.data() + x * components);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return out;
}

/// A 16 x 16 RGB JPEG: top half red, bottom half blue.
Bytes rgbJpeg()
{
    return jpegBytes(16, 16, JCS_RGB, 3, [](int, int y, unsigned char *p) {
        p[0] = y < 8 ? 255 : 0;
        p[1] = 0;
        p[2] = y < 8 ? 0 : 255;
    });
}

class ImageLoad : public ::testing::Test
{
protected:
    QString write(const QString &name, const Bytes &bytes) { return writeFile(m_dir.filePath(name), bytes); }

    /// The text of the error loadImage throws, or "" when it loads.
    static std::string loadError(const QString &path)
    {
        try {
            loadImage(path);
        } catch (const TalvorinError &e) {
            return e.what();
        }
        return "";
    }

    static std::string prefix(const QString &path)
    {
        return "Cannot read image \"" + QDir::toNativeSeparators(path).toStdString() + "\": ";
    }

    QTemporaryDir m_dir;
};

void expectNear(TColor actual, TColor expected, int tolerance, const char *what)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        EXPECT_NEAR(a, e, tolerance) << what << ", channel at bit " << shift;
    }
    EXPECT_EQ(actual >> 24, 0u) << what;
}

// ---------------------------------------------------------------------------------------------

TEST(isJpegFile, OnlyDotJpgInAnyCaseOfTheFileName)
{
    const struct
    {
        const char *path;
        bool jpeg;
    } cases[] = {
        {"photo.jpg", true},
        {"photo.JPG", true},
        {"photo.Jpg", true},
        {"/a/b/photo.jPg", true},
        {"photo.bmp.jpg", true},
        {".jpg", true},
        {"photo.jpeg", false},
        {"photo", false},
        {"photo.png", false},
        {"photo.bmp", false},
        {"photo.jpg.bmp", false},
        {"photo.jpgx", false},
        {"photo.jp", false},
        {"photo.", false},
        {"/pics.jpg/photo", false},
        {"/pics.jpg/photo.bmp", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isJpegFile(QString::fromUtf8(c.path)), c.jpeg) << c.path;
    // Letters that Unicode folds or that only look alike are not ASCII "jpg".
    EXPECT_FALSE(isJpegFile(QString::fromUtf8("photo.\xEF\xBD\x8Apg"))); // fullwidth j
}

TEST_F(ImageLoad, BmpBitDepthsAndRowOrders)
{
    const std::vector<TColor> grays = {rgb(0, 0, 0), rgb(255, 255, 255)};
    const std::vector<TColor> colours = {rgb(255, 0, 0), rgb(0, 128, 0), rgb(1, 2, 3), rgb(200, 100, 50)};
    const auto index = [](int x, int y) { return unsigned((x + 2 * y) % 4); };
    const auto colour = [](int x, int y) { return rgb(40 * x + 1, 60 * y + 2, 255 - 30 * x); };
    // 5-bit channels below 4: Qt versions that scale by 8 and those that also repeat the top
    // bits (31 -> 255) agree on them.
    const auto colour16 = [](int x, int y) { return rgb(8 * x, 8 * y, 8 * (3 - x)); };
    struct Case
    {
        const char *name;
        BmpBuilder builder;
        std::function<TColor(int, int)> expected;
    };
    std::vector<Case> cases;
    const auto viaPalette = [](std::vector<TColor> p, std::function<unsigned(int, int)> f) {
        return [p, f](int x, int y) { return p[f(x, y)]; };
    };
    const auto checker = [](int x, int y) { return unsigned((x + y) % 2); };
    {
        BmpBuilder b;
        b.w = 11;
        b.h = 3;
        b.bits = 1;
        b.palette = grays;
        b.pixel = checker;
        cases.push_back({"1 bit, 11 wide", b, viaPalette(grays, checker)});
        b.palette = {grays[1], grays[0]}; // white first: Qt swaps internally, colours stay
        cases.push_back({"1 bit, white is index 0", b, viaPalette(b.palette, checker)});
    }
    {
        BmpBuilder b;
        b.w = 5;
        b.h = 3;
        b.bits = 4;
        b.palette = colours;
        b.pixel = index;
        cases.push_back({"4 bit", b, viaPalette(colours, index)});
    }
    {
        BmpBuilder b;
        b.w = 5;
        b.h = 3;
        b.bits = 8;
        b.palette = colours;
        b.pixel = index;
        cases.push_back({"8 bit", b, viaPalette(colours, index)});
        b.topDown = true;
        cases.push_back({"8 bit top-down", b, viaPalette(colours, index)});
        b.topDown = false;
        b.headerSize = 12;
        cases.push_back({"8 bit OS/2 core header", b, viaPalette(colours, index)});
    }
    {
        BmpBuilder b;
        b.w = 3;
        b.h = 4;
        b.bits = 16;
        b.pixel = colour16;
        cases.push_back({"16 bit 5-5-5", b, colour16});
    }
    {
        BmpBuilder b;
        b.w = 3;
        b.h = 4;
        b.bits = 24;
        b.pixel = colour;
        cases.push_back({"24 bit", b, colour});
        b.topDown = true;
        cases.push_back({"24 bit top-down", b, colour});
        b.topDown = false;
        b.headerSize = 124;
        cases.push_back({"24 bit V5 header", b, colour});
        b.headerSize = 40;
        b.bits = 32;
        cases.push_back({"32 bit", b, colour});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bild image = loadImage(write(QStringLiteral("depth.bmp"), c.builder.bytes()));
        ASSERT_EQ(image.width(), c.builder.w);
        ASSERT_EQ(image.height(), c.builder.h);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), c.expected(x, y)) << "at " << x << "," << y;
    }
}

TEST_F(ImageLoad, LargeBitmapsAreDecodedInStripsAsQtDecodesThemWhole)
{
    // Qt's decoder used to take a bitmap in one call that could not be cancelled (up to 2 s at
    // the size limit) and beside a copy of 400 MB. It now takes strips of about a million pixels,
    // each a bitmap of its own: the pixels must be those of Qt's decode of the whole file.
    const auto index = [](int x, int y) { return unsigned((x * 7 + y * 3) % 16); };
    std::vector<TColor> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(rgb(17 * i, 255 - 9 * i, 40 + 5 * i));
    const auto colour = [](int x, int y) { return rgb(x % 256, (3 * y) % 256, (x + y) % 256); };
    struct Case
    {
        const char *name;
        BmpBuilder builder;
    };
    std::vector<Case> cases;
    BmpBuilder b;
    b.w = 1501; // 698 rows a strip: three strips, the last one short
    b.h = 1700;
    b.bits = 4;
    b.palette = palette;
    b.pixel = index;
    cases.push_back({"4 bit", b});
    b.bits = 8;
    cases.push_back({"8 bit", b});
    b.topDown = true;
    cases.push_back({"8 bit top-down", b});
    b.topDown = false;
    b.headerSize = 12;
    cases.push_back({"8 bit OS/2 core header", b});
    b.headerSize = 40;
    b.palette.clear();
    b.pixel = colour;
    b.bits = 24;
    cases.push_back({"24 bit", b});
    b.topDown = true;
    cases.push_back({"24 bit top-down", b});
    b.topDown = false;
    b.bits = 16;
    cases.push_back({"16 bit", b});
    b.bits = 32;
    b.headerSize = 124;
    cases.push_back({"32 bit V5 header", b});
    // RLE8 of the same size: runs of 3 and literal runs of 5 (padded), every row ended.
    Bytes rle = bmpHeader(1501, 1700, 8, 1);
    rle.replace(10, 4, Bytes{char(54 + 1024 % 256), char(1024 / 256), 0, 0});
    rle.replace(46, 4, Bytes{0, 1, 0, 0}); // 256 palette entries
    for (int i = 0; i < 256; ++i)
        rle += Bytes{char(i), char(255 - i), char(i / 2), 0};
    for (int y = 0; y < 1700; ++y) {
        int x = 0;
        for (int k = 0; x < 1501; ++k) {
            const int n = std::min(k % 2 ? 5 : 3, 1501 - x);
            if (n >= 3 && k % 2) {
                rle += Bytes{0, char(n)};
                for (int i = 0; i < n; ++i)
                    rle += char((x + i + y) % 256);
                if (n % 2)
                    rle += '\0';
            } else {
                rle += Bytes{char(n), char((x * y) % 256)};
            }
            x += n;
        }
        rle += Bytes{0, 0};
    }
    rle += Bytes{0, 1};
    struct Bitmap
    {
        const char *name;
        Bytes bytes;
    };
    std::vector<Bitmap> files;
    for (const Case &c : cases)
        files.push_back({c.name, c.builder.bytes()});
    files.push_back({"RLE8", rle});
    for (const Bitmap &f : files) {
        SCOPED_TRACE(f.name);
        const QString path = write(QStringLiteral("strips.bmp"), f.bytes);
        QImageReader reader(path, "bmp");
        QImage whole;
        ASSERT_TRUE(reader.read(&whole));
        const Bild image = loadImage(path);
        ASSERT_EQ(image.width(), whole.width());
        ASSERT_EQ(image.height(), whole.height());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb q = whole.pixel(x, y);
                ASSERT_EQ(image.pixel(x, y), rgb(qRed(q), qGreen(q), qBlue(q))) << "at " << x << "," << y;
            }
    }
}

TEST_F(ImageLoad, PaletteIndexPastThePaletteIsBlack)
{
    BmpBuilder b;
    b.w = 4;
    b.h = 1;
    b.bits = 8;
    b.palette = {rgb(10, 20, 30), rgb(40, 50, 60)};
    b.clrUsed = 2;
    b.pixel = [](int x, int) { return unsigned(x == 0 ? 1 : 200 + x); };
    const Bild image = loadImage(write(QStringLiteral("short_palette.bmp"), b.bytes()));
    EXPECT_EQ(image.pixel(0, 0), rgb(40, 50, 60));
    for (int x = 1; x < 4; ++x)
        EXPECT_EQ(image.pixel(x, 0), 0u) << x;
}

/// An 8-bit RLE bitmap of 4 x 2 with the given pixel data (the palette maps i to gray 10 i).
Bytes rle8(const Bytes &data, std::int32_t height = 2)
{
    Bytes out = bmpHeader(4, height, 8, 1);
    out.replace(10, 4, Bytes{char(54 + 16), 0, 0, 0});
    out.replace(46, 4, Bytes{4, 0, 0, 0}); // 4 palette entries
    for (int i = 0; i < 4; ++i)
        out += Bytes{char(10 * i), char(10 * i), char(10 * i), 0};
    return out + data;
}

TEST_F(ImageLoad, RunLengthBitmaps)
{
    // Bottom row: run of 3 x index 1, run of 1 x index 2, end of line; top row: literal
    // pixels 3 2 3 3; end of bitmap.
    const Bytes valid = rle8(Bytes{3, 1, 1, 2, 0, 0, 0, 4, 3, 2, 3, 3, 0, 1});
    const Bild image = loadImage(write(QStringLiteral("rle8.bmp"), valid));
    EXPECT_EQ(image.pixel(0, 1), Grau2Color(10));
    EXPECT_EQ(image.pixel(2, 1), Grau2Color(10));
    EXPECT_EQ(image.pixel(3, 1), Grau2Color(20));
    EXPECT_EQ(image.pixel(0, 0), Grau2Color(30));
    EXPECT_EQ(image.pixel(1, 0), Grau2Color(20));
    EXPECT_EQ(image.pixel(3, 0), Grau2Color(30));

    // RLE4, 4 x 1: two runs of two alternating nibbles, 0 1 then 1 0.
    Bytes rle4 = bmpHeader(4, 1, 4, 2);
    rle4.replace(10, 4, Bytes{char(54 + 8), 0, 0, 0});
    rle4.replace(46, 4, Bytes{2, 0, 0, 0});
    rle4 += Bytes{0, 0, 0, 0, char(255), char(255), char(255), 0};
    rle4 += Bytes{2, 0x01, 2, 0x10, 0, 1};
    const Bild fourWide = loadImage(write(QStringLiteral("rle4.bmp"), rle4));
    EXPECT_EQ(fourWide.pixel(0, 0), Grau2Color(0));
    EXPECT_EQ(fourWide.pixel(1, 0), Grau2Color(255));
    EXPECT_EQ(fourWide.pixel(2, 0), Grau2Color(255));
    EXPECT_EQ(fourWide.pixel(3, 0), Grau2Color(0));

    // Pixel data that would leave pixels undefined or overrun a row is refused.
    const struct
    {
        const char *name;
        Bytes bytes;
        const char *reason;
    } bad[] = {
        {"delta skips pixels", rle8(Bytes{0, 2, 1, 1, 0, 1}), "leaves pixels out"},
        {"short row", rle8(Bytes{2, 1, 0, 0, 4, 3, 0, 1}), "leaves pixels out"},
        {"early end of bitmap", rle8(Bytes{4, 1, 0, 1}), "leaves pixels out"},
        {"run too long", rle8(Bytes{5, 1, 0, 0, 4, 3, 0, 1}), "longer than the image width"},
        {"top-down", rle8(Bytes{4, 1, 0, 0, 4, 3, 0, 1}, -2), "top-down bitmap cannot be compressed"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(loadError(write(QStringLiteral("bad.bmp"), c.bytes)).find(c.reason), std::string::npos)
            << loadError(write(QStringLiteral("bad.bmp"), c.bytes));
    }

    // Cut anywhere: always an error, never a picture with unwritten pixels.
    for (std::size_t n = 1; n < valid.size(); ++n) {
        const QString path = write(QStringLiteral("cut.bmp"), valid.substr(0, n));
        EXPECT_THROW(loadImage(path), TalvorinError) << "cut after " << n << " bytes";
    }
}

TEST_F(ImageLoad, BrokenBitmapHeadersAreRejectedBeforeDecoding)
{
    Bytes huge = bmpHeader(100000, 100000); // 54 bytes claiming 30 GB of pixels...
    huge += Bytes(6, '\0');                 // ...in a 60-byte file
    Bytes palette300 = bmpHeader(2, 2, 8);
    palette300.replace(46, 4, Bytes{char(0x2C), 1, 0, 0});
    palette300 += Bytes(2000, '\0');
    const struct
    {
        const char *name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"wrong magic", "XM" + bmpHeader(2, 2).substr(2) + Bytes(16, '\0'), "it is not a valid bitmap."},
        {"magic only", "BM", "file ends after 2 bytes, inside the bitmap header."},
        {"header cut", bmpHeader(2, 2).substr(0, 30), "file ends after 30 bytes, inside the bitmap header."},
        {"unknown header size", bmpHeader(2, 2, 24, 0, 1, 52) + Bytes(40, '\0'),
         "it is not a valid bitmap (unknown header size 52)."},
        {"two planes", bmpHeader(2, 2, 24, 0, 2) + Bytes(16, '\0'),
         "it is not a valid bitmap (2 planes instead of 1)."},
        {"2 bits", bmpHeader(2, 2, 2) + Bytes(16, '\0'), "bitmaps with 2 bits per pixel are not supported."},
        {"JPEG inside", bmpHeader(2, 2, 24, 4) + Bytes(16, '\0'),
         "bitmap compression 4 with 24 bits per pixel is not supported."},
        {"RLE8 at 24 bits", bmpHeader(2, 2, 24, 1) + Bytes(16, '\0'),
         "bitmap compression 1 with 24 bits per pixel is not supported."},
        {"zero width", bmpHeader(0, 2) + Bytes(16, '\0'),
         "the bitmap header gives an invalid size of 0 x 2 pixels."},
        {"negative width", bmpHeader(-3, 2) + Bytes(16, '\0'),
         "the bitmap header gives an invalid size of -3 x 2 pixels."},
        {"zero height", bmpHeader(2, 0) + Bytes(16, '\0'),
         "the bitmap header gives an invalid size of 2 x 0 pixels."},
        {"100000 x 100000 in 60 bytes", huge,
         "the image is 100000 x 100000 pixels, more than the limit of 16384 pixels per side."},
        {"too many pixels", bmpHeader(12000, -9000) + Bytes(16, '\0'),
         "the image is 12000 x 9000 pixels, more than the limit of 100000000 pixels in all."},
        {"palette of 300", palette300, "it is not a valid bitmap (a palette of 300 colours)."},
        {"pixel data cut", bmpHeader(3, 2) + Bytes(20, '\0'),
         "file ends after 74 bytes, pixel data needs 78."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("broken.bmp"), c.bytes);
        EXPECT_EQ(loadError(path), prefix(path) + c.reason);
    }
}

TEST_F(ImageLoad, BitmapCutAtEveryLengthIsAnError)
{
    BmpBuilder paletted;
    paletted.w = 5;
    paletted.h = 3;
    paletted.bits = 8;
    paletted.palette = {rgb(1, 2, 3), rgb(4, 5, 6)};
    paletted.pixel = [](int x, int y) { return unsigned((x + y) % 2); };
    BmpBuilder coloured; // 24 bits, odd width so the rows carry padding
    coloured.w = 5;
    coloured.h = 3;
    for (const BmpBuilder &b : {paletted, coloured}) {
        const Bytes whole = b.bytes();
        ASSERT_NO_THROW(loadImage(write(QStringLiteral("whole.bmp"), whole)));
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const QString path = write(QStringLiteral("cut.bmp"), whole.substr(0, n));
            EXPECT_THROW(loadImage(path), TalvorinError) << b.bits << " bits, cut after " << n << " bytes";
        }
    }
}

TEST_F(ImageLoad, JpegColourSpaces)
{
    const struct
    {
        const char *name;
        Bytes bytes;
        TColor top;
        TColor bottom;
    } cases[] = {
        {"gray",
         jpegBytes(16, 16, JCS_GRAYSCALE, 1, [](int, int y, unsigned char *p) { p[0] = y < 8 ? 30 : 220; }),
         Grau2Color(30), Grau2Color(220)},
        {"RGB", rgbJpeg(), rgb(255, 0, 0), rgb(0, 0, 255)},
        // Ink: red = magenta + yellow; blue = cyan + magenta. Stored as given without the
        // Adobe marker, inverted (255 = no ink) with it.
        {"CMYK",
         jpegBytes(
             16, 16, JCS_CMYK, 4,
             [](int, int y, unsigned char *p) {
                 p[0] = y < 8 ? 0 : 255;
                 p[1] = 255;
                 p[2] = y < 8 ? 255 : 0;
                 p[3] = 0;
             },
             JCS_CMYK, false),
         rgb(255, 0, 0), rgb(0, 0, 255)},
        {"CMYK, Adobe",
         jpegBytes(
             16, 16, JCS_CMYK, 4,
             [](int, int y, unsigned char *p) {
                 p[0] = y < 8 ? 255 : 0;
                 p[1] = 0;
                 p[2] = y < 8 ? 0 : 255;
                 p[3] = 255;
             },
             JCS_CMYK, true),
         rgb(255, 0, 0), rgb(0, 0, 255)},
        {"YCCK, Adobe, half black",
         jpegBytes(
             16, 16, JCS_CMYK, 4,
             [](int, int y, unsigned char *p) {
                 p[0] = y < 8 ? 255 : 0;
                 p[1] = 0;
                 p[2] = y < 8 ? 0 : 255;
                 p[3] = 128;
             },
             JCS_YCCK, true),
         rgb(128, 0, 0), rgb(0, 0, 128)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bild image = loadImage(write(QStringLiteral("colour.jpg"), c.bytes));
        ASSERT_EQ(image.width(), 16);
        ASSERT_EQ(image.height(), 16);
        expectNear(image.pixel(3, 2), c.top, 3, "upper half");
        expectNear(image.pixel(12, 13), c.bottom, 3, "lower half");
    }
}

TEST_F(ImageLoad, RoutingByContent)
{
    const Bytes jpeg = rgbJpeg();
    BmpBuilder b;
    const Bytes bmp = b.bytes();
    const QByteArray pngData =
        encodedImage(paintedImage(4, 4, [](int, int) { return qRgb(0, 255, 0); }), "PNG");
    const Bytes png(pngData.constData(), std::size_t(pngData.size()));
    const Bild expectedBmp = loadImage(write(QStringLiteral("picture.bmp"), bmp));

    // The first bytes choose the reader, whatever the name says.
    for (const char *name : {"photo.JPG", "photo.jpg", "photo.jpeg", "photo.JPEG", "photo.jpe", "photo",
                             "photo.bmp", "photo.png"}) {
        const Bild loaded = loadImage(write(QString::fromLatin1(name), jpeg));
        expectNear(loaded.pixel(0, 0), rgb(255, 0, 0), 3, name);
    }
    for (const char *name : {"picture", "picture.jpg", "picture.png"})
        EXPECT_EQ(loadImage(write(QString::fromLatin1(name), bmp)), expectedBmp) << name;
    for (const char *name : {"green.bmp", "green.jpg", "green"})
        EXPECT_EQ(loadImage(write(QString::fromLatin1(name), png)).pixel(3, 3), rgb(0, 255, 0)) << name;

    // A start that names no format goes by the extension, whose reader says what is wrong.
    const Bytes junk = "GIF89a not one of ours";
    const struct
    {
        const char *name;
        const char *reason;
    } failures[] = {
        {"photo.jpg", "Not a JPEG file: starts with 0x47 0x49."},
        {"photo.png", "it is not a valid PNG image."},
        {"photo.jpeg", "it is not a valid bitmap."},
        {"photo", "it is not a valid bitmap."},
    };
    for (const auto &c : failures) {
        const QString path = write(QString::fromLatin1(c.name), junk);
        EXPECT_EQ(loadError(path), prefix(path) + c.reason) << c.name;
    }
}

TEST_F(ImageLoad, JpegCutAtEveryLengthIsAnError)
{
    const Bytes whole = rgbJpeg();
    ASSERT_NO_THROW(loadImage(write(QStringLiteral("whole.jpg"), whole)));
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const QString path = write(QStringLiteral("cut.jpg"), whole.substr(0, n));
        EXPECT_THROW(loadImage(path), TalvorinError) << "cut after " << n << " bytes";
    }
    const QString half = write(QStringLiteral("half.jpg"), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(loadError(half), prefix(half) + "JPEG data ends early.");
    const QString withoutEnd = write(QStringLiteral("noeoi.jpg"), whole.substr(0, whole.size() - 2));
    EXPECT_EQ(loadError(withoutEnd), prefix(withoutEnd) + "JPEG data ends early.");
}

TEST_F(ImageLoad, JpegSizeLimitsAreCheckedFromTheHeader)
{
    // A small JPEG whose frame header is made to claim a huge size: refused before decoding.
    Bytes jpeg = jpegBytes(8, 8, JCS_GRAYSCALE, 1, [](int, int, unsigned char *p) { p[0] = 0; });
    const std::size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, Bytes::npos);
    const auto setSize = [&](unsigned w, unsigned h) {
        Bytes j = jpeg;
        j[sof + 5] = char(h >> 8);
        j[sof + 6] = char(h & 0xFF);
        j[sof + 7] = char(w >> 8);
        j[sof + 8] = char(w & 0xFF);
        return j;
    };
    const struct
    {
        unsigned w, h;
        const char *reason;
    } cases[] = {
        {20000, 8, "the image is 20000 x 8 pixels, more than the limit of 16384 pixels per side."},
        {12000, 9000, "the image is 12000 x 9000 pixels, more than the limit of 100000000 pixels in all."},
        // within the limits, but far too short for that many blocks: refused before the
        // 384 MB working image is made
        {16000, 6000, "JPEG data ends early."},
    };
    for (const auto &c : cases) {
        const QString path = write(QStringLiteral("huge.jpg"), setSize(c.w, c.h));
        EXPECT_EQ(loadError(path), prefix(path) + c.reason);
    }
    // The smallest honest file of a uniform picture still loads.
    const QString flat =
        write(QStringLiteral("flat.jpg"),
              jpegBytes(1600, 1200, JCS_GRAYSCALE, 1, [](int, int, unsigned char *p) { p[0] = 77; }));
    EXPECT_EQ(loadError(flat), "");
}

TEST_F(ImageLoad, FilesThatCannotBeRead)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.bmp"));
    EXPECT_EQ(loadError(missing), prefix(missing) + "the file does not exist.");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.jpg")));
    const QString folder = m_dir.filePath(QStringLiteral("folder.jpg"));
    EXPECT_EQ(loadError(folder), prefix(folder) + "it is a folder, not a file.");
    for (const char *name : {"empty.bmp", "empty.jpg"}) {
        const QString empty = write(QString::fromLatin1(name), "");
        EXPECT_EQ(loadError(empty), prefix(empty) + "the file is empty.");
    }

    // A failed load hands nothing back: the caller's picture stays as it was.
    Bild image(2, 2, rgb(1, 2, 3));
    const Bild before = image;
    EXPECT_THROW(image = loadImage(missing), TalvorinError);
    EXPECT_EQ(image, before);

    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file; the permission case cannot be shown";
    const QString locked = write(QStringLiteral("locked.bmp"), BmpBuilder().bytes());
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    EXPECT_EQ(loadError(locked).rfind(prefix(locked) + "the file cannot be opened (", 0), 0u)
        << loadError(locked);
}

TEST_F(ImageLoad, LargePhotoSizeBitmapLoads)
{
    // 8000 x 6000 at 24 bits: beyond Qt's default allocation limit of 128 MB.
    constexpr int w = 8000, h = 6000;
    const QString path = m_dir.filePath(QStringLiteral("large.bmp"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        Bytes header = bmpHeader(w, h);
        file.write(header.data(), qint64(header.size()));
        Bytes row(std::size_t(w) * 3, '\0');
        for (int y = h - 1; y >= 0; --y) { // bottom-up; marks: red = row % 256, green at both ends
            for (int x = 0; x < w; x += w - 1) {
                row[std::size_t(3 * x + 1)] = char(x == 0 ? 11 : 22);
            }
            row[2] = char(y % 256);
            file.write(row.data(), qint64(row.size()));
        }
    }
    const Bild image = loadImage(path);
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    EXPECT_EQ(image.pixel(0, 0), rgb(0, 11, 0));
    EXPECT_EQ(image.pixel(0, 4321), rgb(4321 % 256, 11, 0));
    EXPECT_EQ(image.pixel(w - 1, h - 1), rgb(0, 22, 0));
    EXPECT_EQ(image.pixel(4000, 3000), 0u);
}

// ---------------------------------------------------------------------------------------------
// Hostile files: bounded work, no waiting, a way out

TEST_F(ImageLoad, JpegScanBombsAreRefusedBeforeTheyTieUpTheDecoder)
{
    using namespace HostileImages;
    constexpr unsigned W = 16384, H = 6103; // 100 megapixels, the size limit
    const Bytes plain = progressiveJpeg(1, grayProgression(), W, H);
    ASSERT_EQ(loadError(write(QStringLiteral("plain.jpg"), plain)), "") << "the honest file loads";
    const Bytes small = progressiveJpeg(1, grayProgression(), 4096, 4096);

    // A valid progression, but more scans than the limit (a 16 x 16 picture: few blocks).
    std::vector<Scan> manyScans = {{{0}, 0, 0, 0, 0}};
    for (int k = 1; k <= 63; ++k) {
        manyScans.push_back({{0}, k, k, 0, 1});
        manyScans.push_back({{0}, k, k, 1, 0});
    }
    // A valid progression that goes over the picture 65 times: 11 DC and 54 AC passes, one more
    // than the limit allows at 100 megapixels.
    const std::vector<Scan> manyPasses = grayPasses(65);
    const std::string repeats =
        "repeats or skips image data of earlier scans, which a valid JPEG file never does.";
    const struct
    {
        const char *name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        // the reported bomb: one AC scan spliced in again 1500 times (16 s of CPU before)
        {"AC scan repeated 1500 times", repeatScan(plain, -1, 1500), "its scan 7 " + repeats},
        {"DC scan repeated", repeatScan(small, 0, 200), "its scan 7 " + repeats},
        {"refinement repeated", repeatScan(small, 3, 200), "its scan 7 " + repeats},
        {"CMYK DC scan repeated",
         repeatScan(progressiveJpeg(4, {{{0, 1, 2, 3}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}}, 4096, 4096), 0, 100),
         "its scan 3 " + repeats},
        {"127 scans", progressiveJpeg(1, manyScans, 16, 16),
         "it has more than 100 scans, more than any JPEG encoder writes (a damaged or hostile file)."},
        {"65 passes over 100 megapixels", progressiveJpeg(1, manyPasses, W, H),
         "its scans go over the picture more often than any JPEG encoder writes them (more than 101 million "
         "blocks in all; a damaged or hostile file)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("bomb.jpg"), c.bytes);
        EXPECT_EQ(loadError(path), prefix(path) + c.reason);
    }
    // The same passes over a picture a hundred times smaller are fine.
    EXPECT_EQ(loadError(write(QStringLiteral("small.jpg"), progressiveJpeg(1, manyPasses, 1600, 600))), "");
}

TEST_F(ImageLoad, JpegsOfTheScanScriptsEncodersWriteLoadAtTheSizeLimit)
{
    // A progression of 31 scans (a hand-made script for libjpeg's encoder, 4:4:4 colour) at the
    // size limit was refused as "damaged or hostile": its 33 passes over a component went past
    // the former limit of 48 million blocks. And the 64 passes the limit allows now.
    using namespace HostileImages;
    constexpr unsigned W = 16384, H = 6103;
    const struct
    {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"31 scans, 4:4:4 colour", progressiveJpeg(3, script31(), W, H)},
        {"64 passes, gray", progressiveJpeg(1, grayPasses(64), W, H)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadError(write(QStringLiteral("honest.jpg"), c.bytes)), "");
    }
    EXPECT_EQ(script31().size(), 31u);
}

TEST_F(ImageLoad, OnlyOrdinaryFilesAreOpened)
{
    // A named pipe used to block the load in open() for ever; with a writer present it was
    // read as an empty file. Devices likewise. Nothing is opened for reading that could wait.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.bmp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(loadError(fifo), prefix(fifo) + "it is not an ordinary file.") << "no writer";
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const Bytes bmp = BmpBuilder().bytes();
    ASSERT_EQ(::write(writer, bmp.data(), bmp.size()), ssize_t(bmp.size()));
    for (const char *name : {"pipe.bmp", "pipe.jpg", "pipe.png"}) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        if (!QFile::exists(path)) {
            ASSERT_TRUE(QFile::link(fifo, path));
        }
        EXPECT_EQ(loadError(path), prefix(path) + "it is not an ordinary file.")
            << name << ", writer waiting";
    }
    ::close(writer);
    for (const char *device : {"/dev/null", "/dev/zero"}) {
        const QString path = QString::fromLatin1(device);
        EXPECT_EQ(loadError(path), prefix(path) + "it is not an ordinary file.");
    }
    // A link to an ordinary file is an ordinary file.
    const QString real = write(QStringLiteral("real.bmp"), bmp);
    const QString link = m_dir.filePath(QStringLiteral("link.bmp"));
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(loadError(link), "");
}

TEST_F(ImageLoad, CancelStopsTheLoadAtOnce)
{
    using namespace HostileImages;
    // A progressive JPEG (asked at every scan and row of its input), a plain one (every output
    // row), a PNG (every row; interlaced ones: see PngLoad), a bitmap (before decoding).
    const QByteArray png =
        encodedImage(paintedImage(64, 48, [](int, int) { return qRgb(10, 20, 30); }), "PNG");
    const struct
    {
        const char *name;
        Bytes bytes;
        int calls;
    } cases[] = {
        {"progressive.jpg", progressiveJpeg(1, grayProgression(), 4096, 4096), 1000},
        {"plain.jpg", rgbJpeg(), 5},
        {"plain.png", Bytes(png.constData(), std::size_t(png.size())), 20},
        {"plain.bmp", BmpBuilder().bytes(), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        int asked = 0;
        EXPECT_NO_THROW(loadImage(path, [&] { return ++asked < 0; }));
        EXPECT_GE(asked, c.calls) << "asked too seldom";
        for (const int stopAt : {1, asked / 2, asked}) {
            if (stopAt < 1)
                continue;
            int n = 0;
            Bild image(2, 2, rgb(1, 2, 3));
            EXPECT_THROW(image = loadImage(path, [&] { return ++n >= stopAt; }), LoadCancelled) << stopAt;
            EXPECT_EQ(n, stopAt) << "asked again after the cancel";
            EXPECT_EQ(image, Bild(2, 2, rgb(1, 2, 3))) << "a cancelled load hands nothing back";
        }
    }
}

TEST_F(ImageLoad, LargeLoadsAskForACancelThroughoutAndHonourTheLastQuestion)
{
    // Large files (a quarter of the size limit), where a load takes a second: the cancel is asked all
    // along, from the header to the last figure of the converted image, and a "yes" at the very
    // last question still ends the load with nothing handed back. Before, a progressive CMYK
    // JPEG cleared its 400 MB working image without asking and its gray conversion of 100
    // megapixels was not asked at all, Qt decoded a bitmap in one call, and a PNG's working
    // image was cleared before its first row. How soon a cancel is heard, in CPU seconds, is
    // measured by `loadbench gaps` (bench/).
    using namespace HostileImages;
    std::vector<Scan> dc = {{{0, 1, 2, 3}, 0, 0, 0, 6}};
    for (int al = 6; al > 0; --al)
        dc.push_back({{0, 1, 2, 3}, 0, 0, al, al - 1});
    Bytes rle = bmpHeader(8192, 3051, 8, 1);
    rle.replace(10, 4, Bytes{char(54 + 16), 0, 0, 0});
    rle.replace(46, 4, Bytes{4, 0, 0, 0});
    for (int i = 0; i < 4; ++i)
        rle += Bytes{char(60 * i), char(60 * i), char(60 * i), 0};
    Bytes row;
    for (int left = 8192; left > 0; left -= std::min(left, 255))
        row += Bytes{char(std::min(left, 255)), char(left % 4)};
    row += Bytes{0, 0};
    for (int y = 0; y < 3051; ++y)
        rle += row;
    BmpBuilder photo;
    photo.w = 3000;
    photo.h = 2000;
    photo.pixel = [](int x, int y) { return rgb(x % 256, y % 256, (x ^ y) % 256); };
    Bytes header, rows;
    HostileImages::put32be(header, 8192);
    HostileImages::put32be(header, 3051);
    header += Bytes{8, 0, 0, 0, 0}; // 8-bit gray
    for (int y = 0; y < 3051; ++y)
        rows += char(4) + Bytes(8192, '\0'); // every row Paeth-filtered
    const Bytes png = Bytes("\x89PNG\r\n\x1a\n", 8) + HostileImages::pngChunk("IHDR", header) +
                      HostileImages::pngChunk("IDAT", HostileImages::deflated(rows)) +
                      HostileImages::pngChunk("IEND", "");
    rows.clear();
    const struct
    {
        const char *name;
        Bytes bytes;
        bool keepSixteen; // loaded as the converter does
        int minimumQuestions;
    } cases[] = {
        // Every output row at least, besides the scans and the gray conversion.
        {"progressive CMYK JPEG", progressiveJpeg(4, dc, 8192, 3051), true, 3051},
        // Strips of about a million pixels.
        {"RLE8", rle, false, 16},
        {"24 bit, 3000 x 2000", photo.bytes(), false, 4},
        // Every row.
        {"PNG, gray", png, false, 3051},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("large"), c.bytes);
        auto load = [&](const std::function<bool()> &cancel) {
            if (c.keepSixteen)
                (void)ReliefSource::load(path, HeightBits::KeepSixteen, cancel);
            else
                (void)loadImage(path, cancel);
        };
        int calls = 0;
        load([&] { return ++calls < 0; });
        EXPECT_GE(calls, c.minimumQuestions);
        int n = 0;
        EXPECT_THROW(load([&] { return ++n >= calls; }), LoadCancelled);
        EXPECT_EQ(n, calls) << "asked again after the cancel";
    }
}

} // namespace

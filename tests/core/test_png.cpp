// SPDX-License-Identifier: GPL-3.0-or-later
#include "imageload.h"

#include "hostileimages.h"
#include "save.h"
#include "talvorinerror.h"
#include "testfiles.h"
#include "testhelpers.h"
#include "testimages.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include <png.h>

namespace {

/// A PNG written by libpng: any colour type and bit depth, optionally interlaced and with a
/// tRNS chunk. sample(x, y, channel) gives the stored sample values (palette indexes for
/// palette files, whose palette maps i to (17 i, 255 - 9 i, 3 i)).
QByteArray libpngBytes(int w, int h, int colourType, int bitDepth, bool interlaced, bool trns,
                       const std::function<unsigned(int, int, int)> &sample)
{
    struct Sink
    {
        static void write(png_structp png, png_bytep data, png_size_t n)
        {
            static_cast<QByteArray *>(png_get_io_ptr(png))
                ->append(reinterpret_cast<const char *>(data), qsizetype(n));
        }
        static void flush(png_structp) {}
    };
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Sink::write, Sink::flush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                         : colourType == PNG_COLOR_TYPE_RGBA       ? 4
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(std::size_t(1) << bitDepth);
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = {png_byte(17 * i), png_byte(255 - 9 * i), png_byte(3 * i)};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (trns) {
            const png_byte alpha[3] = {0, 128, 255}; // index 0 clear, 1 half, the rest opaque
            png_set_tRNS(png, info, alpha, 3, nullptr);
        }
    } else if (trns) {
        png_color_16 colour{};
        colour.gray = png_uint_16(sample(0, 0, 0)); // the first pixel's value is transparent
        colour.red = png_uint_16(sample(0, 0, 0));
        colour.green = png_uint_16(sample(0, 0, 1));
        colour.blue = png_uint_16(sample(0, 0, 2));
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    const std::size_t rowBytes = (std::size_t(w) * channels * bitDepth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(std::size_t(h), std::vector<png_byte>(rowBytes, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c) & ((1u << bitDepth) - 1);
                const std::size_t bit = (std::size_t(x) * channels + c) * bitDepth;
                png_byte *row = rows[std::size_t(y)].data();
                if (bitDepth == 16) {
                    row[bit / 8] = png_byte(v >> 8);
                    row[bit / 8 + 1] = png_byte(v & 0xFF);
                } else {
                    row[bit / 8] = png_byte(row[bit / 8] | (v << (8 - bitDepth - bit % 8)));
                }
            }
    std::vector<png_bytep> pointers;
    for (auto &r : rows)
        pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

/// What Qt's PNG reader makes of the file, turned into a working image the way this program
/// always did: 8-bit ARGB, transparent parts blended with white.
Bild viaQt(const QByteArray &data)
{
    QImage image = QImage::fromData(data, "PNG");
    image.convertTo(QImage::Format_ARGB32);
    Bild b(image.width(), image.height());
    const auto white = [](unsigned c, unsigned a) { return (c * a + 255 * (255 - a) + 127) / 255; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const unsigned a = unsigned(qAlpha(p));
            b.row(y)[x] = white(unsigned(qRed(p)), a) | white(unsigned(qGreen(p)), a) << 8 |
                          white(unsigned(qBlue(p)), a) << 16;
        }
    return b;
}

/// The same for 16-bit files: Qt's 16-bit image, gray as the truncated mean of the channels.
Image16 viaQt16(const QByteArray &data)
{
    QImage image = QImage::fromData(data, "PNG");
    image.convertTo(QImage::Format_RGBA64);
    Image16 b(image.width(), image.height());
    const auto white = [](unsigned c, unsigned a) { return (c * a + 65535 * (65535 - a) + 32767) / 65535; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgba64 p = reinterpret_cast<const QRgba64 *>(image.constScanLine(y))[x];
            const unsigned r = white(p.red(), p.alpha()), g = white(p.green(), p.alpha()),
                           bl = white(p.blue(), p.alpha());
            b.row(y)[x] = std::uint16_t(r == g && g == bl ? r : (r + g + bl) / 3);
        }
    return b;
}

/// Messages Qt or a library sent through Qt's message handler while it was installed.
struct MessageRecorder
{
    static QStringList &messages()
    {
        static QStringList m;
        return m;
    }
    static void record(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        messages().push_back(text);
    }
    MessageRecorder()
    {
        messages().clear();
        m_previous = qInstallMessageHandler(record);
    }
    ~MessageRecorder() { qInstallMessageHandler(m_previous); }
    QtMessageHandler m_previous;
};

} // namespace

TEST(PngLoad, EightBitColourGrayAndTransparency)
{
    QTemporaryDir dir;
    QImage img(3, 2, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(10, 20, 30, 0)); // fully transparent: white
    img.setPixel(2, 0, qRgba(0, 0, 0, 128));  // half transparent black over white
    img.setPixel(0, 1, qRgba(7, 7, 7, 255));
    img.setPixel(1, 1, qRgba(255, 255, 255, 255));
    img.setPixel(2, 1, qRgba(1, 2, 3, 255));
    for (const char *name : {"a.png", "b.PNG", "c.Png"}) {
        SCOPED_TRACE(name);
        const Bild b =
            loadImage(writeFile(dir.filePath(QString::fromLatin1(name)), encodedImage(img, "PNG")));
        ASSERT_EQ(b.width(), 3);
        EXPECT_EQ(b.pixel(0, 0), 0x0000FFu);
        EXPECT_EQ(b.pixel(1, 0), kWhite);
        EXPECT_EQ(b.pixel(2, 0), Grau2Color(127));
        EXPECT_EQ(b.pixel(0, 1), Grau2Color(7));
        EXPECT_EQ(b.pixel(2, 1), 0x030201u);
    }
    Image16 h;
    EXPECT_FALSE(loadImage16(dir.filePath(QStringLiteral("a.png")), h)) << "8-bit PNGs take the 8-bit road";
}

TEST(PngLoad, DamagedFilesAreRefused)
{
    QTemporaryDir dir;
    QImage img(16, 9, QImage::Format_RGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x)
            img.setPixel(x, y, qRgb(x * 13, y * 20, (x * y) % 256));
    const QByteArray encoded = encodedImage(img, "PNG");
    const Bild whole = loadImage(writeFile(dir.filePath(QStringLiteral("whole.png")), encoded));
    // Cut at every length: refused, or (when only the closing chunk is missing and every pixel
    // arrived) exactly the whole picture; never a picture with made-up rows.
    int refused = 0;
    for (qsizetype n = 0; n < encoded.size(); ++n) {
        SCOPED_TRACE(n);
        const QString path = writeFile(dir.filePath(QStringLiteral("t.png")), encoded.left(n));
        try {
            EXPECT_EQ(loadImage(path), whole);
            EXPECT_GE(n, encoded.size() - 12) << "only the end chunk may be missing";
        } catch (const TalvorinError &e) {
            ++refused;
            EXPECT_NE(std::string(e.what()).find("t.png"), std::string::npos);
        }
    }
    EXPECT_GE(refused, encoded.size() - 12);
    // a BMP or a text named .png
    EXPECT_THROW(loadImage(writeFile(dir.filePath(QStringLiteral("x.png")), "BM this is no png")),
                 TalvorinError);
    // a PNG named .bmp is read as the PNG it is
    EXPECT_NO_THROW(loadImage(writeFile(dir.filePath(QStringLiteral("y.bmp")), encoded)));
}

TEST(loadImage16, KeepsSixteenBitLevels)
{
    QTemporaryDir dir;
    QImage img(300, 2, QImage::Format_Grayscale16);
    for (int x = 0; x < 300; ++x) {
        reinterpret_cast<std::uint16_t *>(img.scanLine(0))[x] = std::uint16_t(1000 + x * 7);
        reinterpret_cast<std::uint16_t *>(img.scanLine(1))[x] = std::uint16_t(1000 + x * 7 + 3);
    }
    const QString path = writeFile(dir.filePath(QStringLiteral("h.png")), encodedImage(img, "PNG"));
    Image16 h;
    ASSERT_TRUE(loadImage16(path, h));
    EXPECT_EQ(h.pixel(5, 0), 1035);
    EXPECT_EQ(h.pixel(5, 1), 1038);
    const GrayStatistics16 s = statistics16(h);
    EXPECT_EQ(s.minGray, 1000);
    EXPECT_EQ(s.maxGray, 1000 + 299 * 7 + 3);
    EXPECT_EQ(s.levelCount, 600);

    // Heights use the full 16 bits: 600 distinct Z values, more than 8 bits could give.
    ReliefOptions o;
    o.cube = false;
    CollectingSink sink;
    BildAuslesen(ReliefInput16{h, 150.0, s.minGray, s.maxGray}, o, sink);
    std::set<double> z;
    for (const TReal3DFace &f : sink.faces)
        for (int k = 0; k < 4; ++k)
            z.insert(f[std::size_t(3 * k + 2)]);
    EXPECT_EQ(z.size(), 600u);
    EXPECT_EQ(*z.rbegin(), o.values.Tiefe3D); // the darkest level is the top, dark high
    EXPECT_EQ(*z.begin(), 0.0);
}

TEST(PngLoad, EveryKindOfPngReadsAsBefore)
{
    // Every colour type and bit depth, plain and interlaced, with and without a transparent
    // colour: the pixels are those the program always took from Qt's PNG reader.
    const struct
    {
        int type;
        std::vector<int> depths;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},           {PNG_COLOR_TYPE_RGBA, {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
    };
    const auto sample = [](int depth) {
        return [depth](int x, int y, int c) -> unsigned {
            const unsigned max = (1u << depth) - 1;
            return unsigned((x * 7 + y * 13 + c * 5) * (depth == 16  ? 4099
                                                        : depth == 8 ? 17
                                                                     : 1)) %
                   (max + 1);
        };
    };
    QTemporaryDir dir;
    for (const auto &kind : kinds)
        for (int depth : kind.depths)
            for (bool interlaced : {false, true})
                for (bool trns : {false, true}) {
                    if (trns && (kind.type & PNG_COLOR_MASK_ALPHA))
                        continue; // tRNS only goes with gray, RGB and palettes
                    SCOPED_TRACE(testing::Message()
                                 << "type " << kind.type << ", " << depth << " bits"
                                 << (interlaced ? ", interlaced" : "") << (trns ? ", tRNS" : ""));
                    const QByteArray data =
                        libpngBytes(13, 11, kind.type, depth, interlaced, trns, sample(depth));
                    const QString path = writeFile(dir.filePath(QStringLiteral("kind.png")), data);
                    const Bild expected = viaQt(data);
                    ASSERT_EQ(expected.width(), 13);
                    const LoadedImage sixteen = load(path, LoadOptions{true, {}});
                    EXPECT_EQ(sixteen.sixteenBit, depth == 16);
                    if (kind.type == PNG_COLOR_TYPE_RGB && depth == 16 && trns) {
                        // Qt's reader mixes up the channels of these; the samples are plain:
                        // the first pixel's colour is the transparent one, the second one is
                        // (28693, 49188, 4147) / 257, rounded.
                        const Bild b = loadImage(path);
                        EXPECT_EQ(b.pixel(0, 0), kWhite);
                        EXPECT_EQ(b.pixel(1, 0), 0x10BF70u);
                        EXPECT_EQ(sixteen.levels.pixel(0, 0), 65535);
                        EXPECT_EQ(sixteen.levels.pixel(1, 0), (28693 + 49188 + 4147) / 3);
                        continue;
                    }
                    EXPECT_EQ(loadImage(path), expected);
                    if (depth == 16)
                        EXPECT_EQ(sixteen.levels, viaQt16(data));
                    else
                        EXPECT_EQ(sixteen.image, expected);
                }
}

TEST(PngLoad, AncillaryChunksAreSkippedUnread)
{
    using namespace HostileImages;
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(qRgb(90, 60, 30));
    const QByteArray qtPng = encodedImage(img, "PNG");
    const Bytes png(qtPng.constData(), std::size_t(qtPng.size()));
    Bytes bomb; // 50 text chunks of 7.7 KB, each inflating to 7.9 MB: 13-19 s and 1.9 GB before
    const Bytes one = zTXtBomb(7'900'000);
    for (int i = 0; i < 50; ++i)
        bomb += one;
    // Chunks libpng would complain about if it read them: each complaint used to reach stderr.
    const struct
    {
        const char *name;
        Bytes chunks;
    } cases[] = {
        {"50 zTXt bombs", bomb},
        {"zTXt of an unknown compression", pngChunk("zTXt", Bytes("Title\0\7xyz", 10))},
        {"iTXt that does not inflate", pngChunk("iTXt", Bytes("Title\0\1\0\0\0garbage", 17))},
        {"iCCP that does not inflate", pngChunk("iCCP", Bytes("icc\0\0garbage", 12))},
        {"tEXt without keyword", pngChunk("tEXt", Bytes("\0text", 5))},
        {"gAMA of the wrong length", pngChunk("gAMA", Bytes(7, '\1'))},
        {"unknown ancillary chunk", pngChunk("teSt", Bytes(100, 'x'))},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir.filePath(QStringLiteral("chunks.png")), withChunks(png, c.chunks));
        const MessageRecorder recorder;
        const Bild b = loadImage(path);
        EXPECT_EQ(b.pixel(9, 9), 0x1E3C5Au);
        EXPECT_TRUE(MessageRecorder::messages().isEmpty())
            << MessageRecorder::messages().join(u'\n').toStdString();
    }
    // A damaged pixel chunk is an error: our one message, with libpng's reason in it.
    Bytes damaged = png;
    damaged[damaged.find("IDAT") + 10] ^= 0x55;
    const QString path = writeFile(dir.filePath(QStringLiteral("damaged.png")), damaged);
    const MessageRecorder recorder;
    try {
        loadImage(path);
        ADD_FAILURE() << "loaded";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find("\": it is not a valid PNG image (IDAT: "), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(MessageRecorder::messages().isEmpty())
        << MessageRecorder::messages().join(u'\n').toStdString();
}

TEST(PngLoad, GammaAndColourProfilesAreIgnoredHeightsAreTheStoredValues)
{
    // A gAMA of 1.0 (a viewer would show the picture far darker), sRGB and an ICC profile tell
    // how to show the picture, not what its heights are: the stored values are the heights,
    // 8 and 16 bits alike (the README says so).
    using namespace HostileImages;
    const auto sample = [](int x, int y, int) { return unsigned(x * 20 + y * 3); };
    const QByteArray gray8 = libpngBytes(12, 5, PNG_COLOR_TYPE_GRAY, 8, false, false, sample);
    const QByteArray gray16 = libpngBytes(12, 5, PNG_COLOR_TYPE_GRAY, 16, false, false,
                                          [](int x, int y, int) { return unsigned(x * 5000 + y * 7); });
    Bytes gamma;
    put32be(gamma, 100000); // gamma 1.0
    const Bytes profile = Bytes("profile\0\0", 9) + deflated(Bytes(128, '\0'));
    const Bytes chunks =
        pngChunk("gAMA", gamma) + pngChunk("sRGB", Bytes(1, '\0')) + pngChunk("iCCP", profile);
    QTemporaryDir dir;
    for (const QByteArray &png : {gray8, gray16}) {
        const Bytes plain(png.constData(), std::size_t(png.size()));
        const QString without = writeFile(dir.filePath(QStringLiteral("plain.png")), plain);
        const QString with = writeFile(dir.filePath(QStringLiteral("gamma.png")), withChunks(plain, chunks));
        EXPECT_EQ(loadImage(with), loadImage(without));
        Image16 a, b;
        if (loadImage16(with, a)) {
            ASSERT_TRUE(loadImage16(without, b));
            EXPECT_EQ(a, b);
            EXPECT_EQ(a.pixel(11, 4), 11 * 5000 + 4 * 7) << "the stored 16-bit value";
        } else {
            EXPECT_EQ(loadImage(with).pixel(11, 4), Grau2Color(11 * 20 + 4 * 3)) << "the stored 8-bit value";
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets: small valid bitmaps of every depth the loader
// takes (RLE included), small JPEGs made with libjpeg's compress API, small PNGs of every
// colour type made with libpng's write API, and number inputs.
// Run by hand when the seeds should change: make_seeds <fuzz/corpus>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes &b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes &b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void speichern(const std::string &pfad, const Bytes &b)
{
    FILE *f = std::fopen(pfad.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::perror(pfad.c_str());
        std::exit(1);
    }
}

// ---- bitmaps -----------------------------------------------------------------------------

struct Bmp
{
    int w = 0, h = 0;       // h < 0: top-down
    unsigned bits = 24;
    std::uint32_t kompression = 0;
    unsigned kopf = 40;     // 12 (OS/2), 40, 108 or 124
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    std::vector<std::uint32_t> masken;  // bit fields (compression 3)
    Bytes pixel;            // rows as stored, padding included
};

Bytes bmpBytes(const Bmp &b)
{
    const unsigned palEintrag = b.kopf == 12 ? 3 : 4;
    const std::uint32_t offset = 14 + b.kopf + (b.kopf == 40 ? 4 * std::uint32_t(b.masken.size()) : 0)
                                 + palEintrag * std::uint32_t(b.palette.size());
    Bytes o;
    o.push_back('B');
    o.push_back('M');
    put32(o, offset + std::uint32_t(b.pixel.size()));
    put32(o, 0);
    put32(o, offset);
    put32(o, b.kopf);
    if (b.kopf == 12) {
        put16(o, unsigned(b.w));
        put16(o, unsigned(b.h));
        put16(o, 1);
        put16(o, b.bits);
    } else {
        put32(o, std::uint32_t(b.w));
        put32(o, std::uint32_t(b.h));
        put16(o, 1);
        put16(o, b.bits);
        put32(o, b.kompression);
        put32(o, std::uint32_t(b.pixel.size()));
        put32(o, 2835); // 72 dpi
        put32(o, 2835);
        put32(o, std::uint32_t(b.palette.size()));
        put32(o, 0);
        if (b.kopf == 40) {
            for (std::uint32_t m : b.masken)
                put32(o, m);
        } else { // V4/V5: masks, colour space, endpoints, gamma (and V5 intent, profile)
            for (int i = 0; i < 4; ++i)
                put32(o, i < int(b.masken.size()) ? b.masken[std::size_t(i)] : 0);
            put32(o, 0x73524742); // 'sRGB'
            while (o.size() < 14 + b.kopf)
                o.push_back(0);
        }
    }
    for (std::uint32_t c : b.palette) {
        o.push_back(std::uint8_t(c));
        o.push_back(std::uint8_t(c >> 8));
        o.push_back(std::uint8_t(c >> 16));
        if (palEintrag == 4)
            o.push_back(0);
    }
    o.insert(o.end(), b.pixel.begin(), b.pixel.end());
    return o;
}

/// Uncompressed rows from a value per pixel, packed at the given depth and padded to 4 bytes.
Bytes zeilen(int w, int h, unsigned bits, std::uint32_t (*wert)(int x, int y))
{
    Bytes o;
    for (int y = 0; y < h; ++y) {
        Bytes z;
        unsigned akku = 0, fuellung = 0;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = wert(x, y);
            if (bits < 8) {
                akku = (akku << bits) | v;
                fuellung += bits;
                if (fuellung == 8) {
                    z.push_back(std::uint8_t(akku));
                    akku = fuellung = 0;
                }
            } else {
                for (unsigned i = 0; i < bits / 8; ++i)
                    z.push_back(std::uint8_t(v >> (8 * i)));
            }
        }
        if (fuellung)
            z.push_back(std::uint8_t(akku << (8 - fuellung)));
        while (z.size() % 4)
            z.push_back(0);
        o.insert(o.end(), z.begin(), z.end());
    }
    return o;
}

std::vector<std::uint32_t> grauPalette(unsigned n)
{
    std::vector<std::uint32_t> p;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned g = n == 1 ? 0 : i * 255 / (n - 1);
        p.push_back(g * 0x010101u);
    }
    return p;
}

void bitmaps(const std::string &ordner)
{
    Bmp b;
    // 1 bit, 7 x 3: checker pattern
    b = {};
    b.w = 7, b.h = 3, b.bits = 1, b.palette = {0x000000, 0xFFFFFF};
    b.pixel = zeilen(7, 3, 1, [](int x, int y) { return std::uint32_t((x + y) & 1); });
    speichern(ordner + "/mono_7x3.bmp", bmpBytes(b));
    // 4 bit, 5 x 4, palette of 16 grays
    b = {};
    b.w = 5, b.h = 4, b.bits = 4, b.palette = grauPalette(16);
    b.pixel = zeilen(5, 4, 4, [](int x, int y) { return std::uint32_t((x * 3 + y) & 15); });
    speichern(ordner + "/gray4_5x4.bmp", bmpBytes(b));
    // 8 bit, 6 x 3, short palette of 4 colours (index 7 lies past it)
    b = {};
    b.w = 6, b.h = 3, b.bits = 8, b.palette = {0x000000, 0x404040, 0x808080, 0xFFFFFF};
    b.pixel = zeilen(6, 3, 8, [](int x, int y) { return std::uint32_t(x == 5 && y == 2 ? 7 : (x + y) % 4); });
    speichern(ordner + "/pal8_6x3.bmp", bmpBytes(b));
    // 8 bit top-down, 3 x 3
    b = {};
    b.w = 3, b.h = -3, b.bits = 8, b.palette = grauPalette(256);
    b.pixel = zeilen(3, 3, 8, [](int x, int y) { return std::uint32_t(x * 80 + y * 10); });
    speichern(ordner + "/gray8_topdown_3x3.bmp", bmpBytes(b));
    // RLE8, 6 x 2: an encoded run and an absolute run per row
    b = {};
    b.w = 6, b.h = 2, b.bits = 8, b.kompression = 1, b.palette = grauPalette(256);
    b.pixel = {3, 10, 0, 3, 20, 30, 40, 0, 0, 0, /* row 2 */ 6, 200, 0, 0, /* end */ 0, 1};
    speichern(ordner + "/rle8_6x2.bmp", bmpBytes(b));
    // RLE4, 8 x 2: alternating-nibble run and an absolute run
    b = {};
    b.w = 8, b.h = 2, b.bits = 4, b.kompression = 2, b.palette = grauPalette(16);
    b.pixel = {4, 0x1F, 0, 4, 0x23, 0x45, 0, 0, /* row 2 */ 8, 0x77, 0, 0, 0, 1};
    speichern(ordner + "/rle4_8x2.bmp", bmpBytes(b));
    // 16 bit 5-5-5, 3 x 2
    b = {};
    b.w = 3, b.h = 2, b.bits = 16;
    b.pixel = zeilen(3, 2, 16, [](int x, int y) { return std::uint32_t((x * 10) << 10 | (y * 31) << 5 | 7); });
    speichern(ordner + "/rgb555_3x2.bmp", bmpBytes(b));
    // 16 bit 5-6-5 with bit fields, 3 x 2
    b = {};
    b.w = 3, b.h = 2, b.bits = 16, b.kompression = 3, b.masken = {0xF800, 0x07E0, 0x001F};
    b.pixel = zeilen(3, 2, 16, [](int x, int y) { return std::uint32_t((x * 10) << 11 | (y * 63) << 5 | 9); });
    speichern(ordner + "/rgb565_3x2.bmp", bmpBytes(b));
    // 24 bit, 5 x 3 (rows need padding)
    b = {};
    b.w = 5, b.h = 3, b.bits = 24;
    b.pixel = zeilen(5, 3, 24, [](int x, int y) { return std::uint32_t(x * 50 | (y * 100) << 8 | 0x800000); });
    speichern(ordner + "/rgb24_5x3.bmp", bmpBytes(b));
    // 32 bit, V5 header with bit fields and alpha, 2 x 2
    b = {};
    b.w = 2, b.h = 2, b.bits = 32, b.kompression = 3, b.kopf = 124;
    b.masken = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    b.pixel = zeilen(2, 2, 32, [](int x, int y) { return std::uint32_t(0x80000000u | (x * 255) << 16 | (y * 255)); });
    speichern(ordner + "/argb32_v5_2x2.bmp", bmpBytes(b));
    // OS/2 core header, 8 bit with a 3-byte palette, 4 x 2
    b = {};
    b.w = 4, b.h = 2, b.bits = 8, b.kopf = 12, b.palette = grauPalette(256); // OS/2: always 2^bits entries
    b.pixel = zeilen(4, 2, 8, [](int x, int y) { return std::uint32_t((x + y) % 4); });
    speichern(ordner + "/os2_pal8_4x2.bmp", bmpBytes(b));
}

// ---- JPEGs -------------------------------------------------------------------------------

struct JpegArt
{
    const char *name;
    int w, h, komponenten;
    J_COLOR_SPACE ein, datei;
    bool progressiv, optimise;
    int neustart; // restart interval in MCU rows, 0 for none
    int qualitaet;
    bool subsampling; // 2x2 luma sampling (4:2:0) for YCbCr
};

void jpeg(const std::string &ordner, const JpegArt &a)
{
    jpeg_compress_struct info;
    jpeg_error_mgr fehler;
    info.err = jpeg_std_error(&fehler); // the generator may exit() on an error
    jpeg_create_compress(&info);
    unsigned char *puffer = nullptr;
    unsigned long laenge = 0;
    jpeg_mem_dest(&info, &puffer, &laenge);
    info.image_width = JDIMENSION(a.w);
    info.image_height = JDIMENSION(a.h);
    info.input_components = a.komponenten;
    info.in_color_space = a.ein;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, a.datei);
    jpeg_set_quality(&info, a.qualitaet, TRUE);
    if (a.datei == JCS_YCbCr) {
        const int s = a.subsampling ? 2 : 1;
        info.comp_info[0].h_samp_factor = s;
        info.comp_info[0].v_samp_factor = s;
    }
    if (a.progressiv)
        jpeg_simple_progression(&info);
    info.optimize_coding = a.optimise ? TRUE : FALSE;
    info.restart_in_rows = a.neustart;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> zeile(std::size_t(a.w * a.komponenten));
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < a.w; ++x)
            for (int k = 0; k < a.komponenten; ++k)
                zeile[std::size_t(x * a.komponenten + k)] = JSAMPLE((x * 37 + y * 11 + k * 80) & 255);
        JSAMPROW z = zeile.data();
        jpeg_write_scanlines(&info, &z, 1);
    }
    jpeg_finish_compress(&info);
    speichern(ordner + "/" + a.name, Bytes(puffer, puffer + laenge));
    jpeg_destroy_compress(&info);
    std::free(puffer);
}

void jpegs(const std::string &ordner)
{
    const JpegArt arten[] = {
        {"gray_8x8.jpg", 8, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, false, 0, 75, false},
        {"gray_13x5_optimised.jpg", 13, 5, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, true, 0, 90, false},
        {"ycc420_17x9.jpg", 17, 9, 3, JCS_RGB, JCS_YCbCr, false, false, 0, 75, true},
        {"ycc444_8x16_restart.jpg", 8, 16, 3, JCS_RGB, JCS_YCbCr, false, false, 1, 50, false},
        {"ycc_progressive_16x8.jpg", 16, 8, 3, JCS_RGB, JCS_YCbCr, true, false, 0, 75, true},
        {"rgb_6x6.jpg", 6, 6, 3, JCS_RGB, JCS_RGB, false, false, 0, 75, false},
        {"cmyk_4x4.jpg", 4, 4, 4, JCS_CMYK, JCS_CMYK, false, false, 0, 75, false},
        {"ycck_8x4.jpg", 8, 4, 4, JCS_CMYK, JCS_YCCK, false, false, 0, 75, false},
    };
    for (const JpegArt &a : arten)
        jpeg(ordner, a);
}

/// A progressive arithmetic-coded gray JPEG: the scan-progression checks get inputs to mutate.
void arithmeticProgressiveJpeg(const std::string &folder)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    info.arith_code = TRUE;
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(16);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < 16; ++x)
            row[std::size_t(x)] = JSAMPLE(x * 16 + int(info.next_scanline));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    speichern(folder + "/gray_arith_progressive_16x16.jpg", Bytes(buffer, buffer + length));
    jpeg_destroy_compress(&info);
    std::free(buffer);
}

// ---- PNGs --------------------------------------------------------------------------------

struct PngKind
{
    const char *name;
    int w, h, colourType, bitDepth;
    bool interlaced, transparentColour, textChunks;
};

void png(const std::string &folder, const PngKind &k)
{
    Bytes out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_write_fn(
        p, &out,
        [](png_structp q, png_bytep data, png_size_t n) {
            auto *o = static_cast<Bytes *>(png_get_io_ptr(q));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(p, info, png_uint_32(k.w), png_uint_32(k.h), k.bitDepth, k.colourType,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (k.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = {png_byte(i * 16), png_byte(255 - i * 8), png_byte(i * 3)};
        png_set_PLTE(p, info, palette, 1 << k.bitDepth);
        if (k.transparentColour) {
            const png_byte alpha[2] = {0, 100};
            png_set_tRNS(p, info, alpha, 2, nullptr);
        }
    } else if (k.transparentColour) {
        png_color_16 c{};
        c.gray = c.red = 1;
        png_set_tRNS(p, info, nullptr, 0, &c);
    }
    if (k.textChunks) {
        png_text texts[2] = {};
        texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[0].key = const_cast<char *>("Title");
        texts[0].text = const_cast<char *>("relief");
        texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
        texts[1].key = const_cast<char *>("Comment");
        texts[1].text = const_cast<char *>("a compressed comment, a compressed comment");
        png_set_text(p, info, texts, 2);
        png_set_gAMA(p, info, 0.45455);
    }
    png_write_info(p, info);
    const int channels = k.colourType == PNG_COLOR_TYPE_RGB ? 3 : k.colourType == PNG_COLOR_TYPE_RGBA ? 4
                         : k.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const std::size_t rowBytes = (std::size_t(k.w) * channels * k.bitDepth + 7) / 8;
    std::vector<Bytes> rows(std::size_t(k.h), Bytes(rowBytes));
    for (int y = 0; y < k.h; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            rows[std::size_t(y)][i] = std::uint8_t((i * 37 + std::size_t(y) * 11) & (k.colourType == PNG_COLOR_TYPE_PALETTE ? 0x11 : 0xFF));
    std::vector<png_bytep> pointers;
    for (Bytes &r : rows)
        pointers.push_back(r.data());
    png_write_image(p, pointers.data());
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    speichern(folder + "/" + k.name, out);
}

void pngs(const std::string &folder)
{
    const PngKind kinds[] = {
        {"gray1_9x3_interlaced.png", 9, 3, PNG_COLOR_TYPE_GRAY, 1, true, false, false},
        {"gray8_5x4_text.png", 5, 4, PNG_COLOR_TYPE_GRAY, 8, false, false, true},
        {"gray16_3x3_trns.png", 3, 3, PNG_COLOR_TYPE_GRAY, 16, false, true, false},
        {"graya8_4x2.png", 4, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false},
        {"rgb8_7x5_interlaced.png", 7, 5, PNG_COLOR_TYPE_RGB, 8, true, false, false},
        {"rgba16_3x2.png", 3, 2, PNG_COLOR_TYPE_RGBA, 16, false, false, false},
        {"pal4_6x3_trns.png", 6, 3, PNG_COLOR_TYPE_PALETTE, 4, false, true, false},
    };
    for (const PngKind &k : kinds)
        png(folder, k);
}

// ---- numbers -----------------------------------------------------------------------------

void zahlen(const std::string &ordner)
{
    // byte 0: digit count + 10 * kind; 8 value bytes; byte 9: scale (see tests/core/zahleneingabe.h)
    struct Saat
    {
        const char *name;
        std::uint8_t art, ziffern;
        std::uint64_t wert;
        std::uint8_t skala;
    };
    auto bitsVon = [](double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    };
    const Saat saaten[] = {
        {"raw_1.5_d4", 0, 4, bitsVon(1.5), 0},
        {"raw_0.125_d2", 0, 2, bitsVon(0.125), 0},
        {"raw_9999.99996_d4", 0, 4, bitsVon(9999.99996), 0},
        {"raw_min_denormal_d9", 0, 9, 1, 0},
        {"raw_max_d9", 0, 9, bitsVon(1.7976931348623157e308), 0},
        {"raw_-0.4_d0", 0, 0, bitsVon(-0.4), 0},
        {"tie_5_over_8_d2", 1, 2, 5, 3},
        {"tie_-2.5_d0", 1, 0, std::uint64_t(-5), 1},
        {"dec_37.5_d1", 2, 1, 375, 1},
        {"dec_0.15_d1", 2, 1, 15, 2},
        {"big_2p100_d3", 3, 3, 1, 100},
    };
    for (const Saat &s : saaten) {
        Bytes b{std::uint8_t(s.ziffern + 10 * s.art)};
        for (int i = 0; i < 8; ++i)
            b.push_back(std::uint8_t(s.wert >> (8 * i)));
        b.push_back(s.skala);
        speichern(ordner + "/" + s.name, b);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder with fuzz_bmp, fuzz_jpeg, fuzz_png, fuzz_zahlen>\n", argv[0]);
        return 2;
    }
    const std::string basis = argv[1];
    bitmaps(basis + "/fuzz_bmp");
    jpegs(basis + "/fuzz_jpeg");
    arithmeticProgressiveJpeg(basis + "/fuzz_jpeg");
    pngs(basis + "/fuzz_png");
    zahlen(basis + "/fuzz_zahlen");
    return 0;
}

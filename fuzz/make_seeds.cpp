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

// Each generator assembles its files fully in memory and hands them to writeFile(), which ends the
// program at the first failure, so files written earlier stay. For bitmaps, a Bmp describes the
// header, packedRows() or a literal run list supplies the stored rows, and bmpBytes() serialises
// both in little-endian order through put16() and put32(). JPEGs and PNGs come from tables of
// kinds whose settings go to libjpeg and libpng, both writing to memory. Number inputs are fixed
// ten-byte records. Pixel values follow fixed formulas of position, with no randomness.
void put16(Bytes &b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// The low half goes first, so the result is little endian whatever the host: 0x12345678 is
// appended as 78 56 34 12.
void put32(Bytes &b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Replaces an existing file of that name but creates no folder: a missing one makes fopen() fail
// and the program exit with status 1.
void writeFile(const std::string &path, const Bytes &b)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    // The order matters: a null handle stops the test before fwrite() uses it. The fclose() result
    // counts too, since buffered bytes may reach the disk only then and a full disk would show up
    // here.
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// ---- bitmaps -----------------------------------------------------------------------------

struct Bmp
{
    int w = 0, h = 0; // h < 0: top-down
    unsigned bits = 24;
    std::uint32_t compression = 0;
    // Selects the layout in bmpBytes(): with 12, width and height shrink to 16 bits and neither
    // compression nor the palette size is stored.
    unsigned headerSize = 40;           // 12 (OS/2), 40, 108 or 124
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    std::vector<std::uint32_t> masks;   // bit fields (compression 3)
    // The first row stored is the bottom one of the picture unless h is negative.
    Bytes pixel;                        // rows as stored, padding included
};

// Nothing is checked against the pixel data, so the caller keeps size, depth, palette and rows
// consistent.
Bytes bmpBytes(const Bmp &b)
{
    const unsigned entrySize = b.headerSize == 12 ? 3 : 4;
    // Pixels start after the 14-byte file header, the info header, any masks and the palette.
    // Masks add bytes only behind a 40-byte header, because the longer headers hold them inside.
    // The 5-6-5 bitmap gives 14 + 40 + 4 * 3 = 66; the OS/2 one gives 14 + 12 + 3 * 256 = 794.
    const std::uint32_t offset = 14 + b.headerSize +
                                 (b.headerSize == 40 ? 4 * std::uint32_t(b.masks.size()) : 0) +
                                 entrySize * std::uint32_t(b.palette.size());
    Bytes o;
    o.push_back('B');
    o.push_back('M');
    put32(o, offset + std::uint32_t(b.pixel.size()));
    put32(o, 0);
    put32(o, offset);
    put32(o, b.headerSize);
    if (b.headerSize == 12) {
        put16(o, unsigned(b.w));
        put16(o, unsigned(b.h));
        put16(o, 1);
        put16(o, b.bits);
    } else {
        put32(o, std::uint32_t(b.w));
        put32(o, std::uint32_t(b.h));
        put16(o, 1);
        put16(o, b.bits);
        put32(o, b.compression);
        put32(o, std::uint32_t(b.pixel.size()));
        put32(o, 2835); // 72 dpi
        put32(o, 2835);
        put32(o, std::uint32_t(b.palette.size()));
        put32(o, 0);
        // Up to here the fields fill exactly 40 bytes, so these masks land directly behind the
        // header, where the offset has reserved room for them.
        if (b.headerSize == 40) {
            for (std::uint32_t m : b.masks)
                put32(o, m);
        } else { // V4/V5: masks, colour space, endpoints, gamma (and V5 intent, profile)
            // Four mask slots are written whatever the compression; unset ones become 0 so that
            // the later fields keep their places.
            for (int i = 0; i < 4; ++i)
                put32(o, i < int(b.masks.size()) ? b.masks[std::size_t(i)] : 0);
            put32(o, 0x73524742); // 'sRGB'
            // Zeros fill the rest up to the declared header size, which keeps the palette and
            // pixels at the computed offset.
            while (o.size() < 14 + b.headerSize)
                o.push_back(0);
        }
    }
    // Entries are stored blue, green, red, so 0x00RRGGBB goes out low byte first. The fourth byte
    // exists only in the 4-byte form.
    for (std::uint32_t c : b.palette) {
        o.push_back(std::uint8_t(c));
        o.push_back(std::uint8_t(c >> 8));
        o.push_back(std::uint8_t(c >> 16));
        if (entrySize == 4)
            o.push_back(0);
    }
    o.insert(o.end(), b.pixel.begin(), b.pixel.end());
    return o;
}

/// Uncompressed rows from a value per pixel, packed at the given depth and padded to 4 bytes.
Bytes packedRows(int w, int h, unsigned bits, std::uint32_t (*value)(int x, int y))
{
    Bytes o;
    for (int y = 0; y < h; ++y) {
        Bytes z;
        unsigned bitBuffer = 0, bitsFilled = 0;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = value(x, y);
            if (bits < 8) {
                // The leftmost pixel ends up in the highest bits. A value must fit in the depth,
                // or its extra bits would spill into the pixel before it.
                bitBuffer = (bitBuffer << bits) | v;
                bitsFilled += bits;
                // An exact match is enough because the depths used here below 8, 1 and 4, divide 8
                // evenly.
                if (bitsFilled == 8) {
                    z.push_back(std::uint8_t(bitBuffer));
                    bitBuffer = bitsFilled = 0;
                }
            } else {
                for (unsigned i = 0; i < bits / 8; ++i)
                    z.push_back(std::uint8_t(v >> (8 * i)));
            }
        }
        // A partly filled last byte is shifted up so its pixels sit at the high end. Row 0 of the
        // 7-pixel checker collects 0101010, which becomes 01010100 or 0x54.
        if (bitsFilled)
            z.push_back(std::uint8_t(bitBuffer << (8 - bitsFilled)));
        // Padding counts from the row's own start, hence the separate row buffer. Five 24-bit
        // pixels take 15 bytes and get one more.
        while (z.size() % 4)
            z.push_back(0);
        o.insert(o.end(), z.begin(), z.end());
    }
    return o;
}

std::vector<std::uint32_t> grayPalette(unsigned n)
{
    std::vector<std::uint32_t> p;
    for (unsigned i = 0; i < n; ++i) {
        // Spreads the grays evenly from 0 to 255: 16 entries step by 17, and 256 entries give g =
        // i. A single entry is handled apart because n - 1 would be a zero divisor.
        const unsigned g = n == 1 ? 0 : i * 255 / (n - 1);
        // The multiplication copies g into red, green and blue: 0x11 becomes 0x111111.
        p.push_back(g * 0x010101u);
    }
    return p;
}

void bitmaps(const std::string &folder)
{
    // One variable serves all the bitmaps, so it is reset to the defaults before each; otherwise a
    // palette, mask list or compression would carry over into the next file.
    Bmp b;
    // 1 bit, 7 x 3: checker pattern
    b = {};
    b.w = 7, b.h = 3, b.bits = 1, b.palette = {0x000000, 0xFFFFFF};
    b.pixel = packedRows(7, 3, 1, [](int x, int y) { return std::uint32_t((x + y) & 1); });
    writeFile(folder + "/mono_7x3.bmp", bmpBytes(b));
    // 4 bit, 5 x 4, palette of 16 grays
    b = {};
    b.w = 5, b.h = 4, b.bits = 4, b.palette = grayPalette(16);
    b.pixel = packedRows(5, 4, 4, [](int x, int y) { return std::uint32_t((x * 3 + y) & 15); });
    writeFile(folder + "/gray4_5x4.bmp", bmpBytes(b));
    // 8 bit, 6 x 3, short palette of 4 colours (index 7 lies past it)
    b = {};
    b.w = 6, b.h = 3, b.bits = 8, b.palette = {0x000000, 0x404040, 0x808080, 0xFFFFFF};
    b.pixel =
        packedRows(6, 3, 8, [](int x, int y) { return std::uint32_t(x == 5 && y == 2 ? 7 : (x + y) % 4); });
    writeFile(folder + "/pal8_6x3.bmp", bmpBytes(b));
    // 8 bit top-down, 3 x 3
    b = {};
    b.w = 3, b.h = -3, b.bits = 8, b.palette = grayPalette(256);
    // The rows are packed with the positive height 3; only the header carries the minus sign.
    b.pixel = packedRows(3, 3, 8, [](int x, int y) { return std::uint32_t(x * 80 + y * 10); });
    writeFile(folder + "/gray8_topdown_3x3.bmp", bmpBytes(b));
    // RLE8, 6 x 2: an encoded run and an absolute run per row
    b = {};
    b.w = 6, b.h = 2, b.bits = 8, b.compression = 1, b.palette = grayPalette(256);
    // Row one: 3 times index 10, then 0, 3 announces the literals 20, 30, 40 and a fill byte that
    // makes their count even, then 0, 0 ends the row. That is 3 + 3 = 6 pixels. Row two is 6 times
    // 200.
    b.pixel = {3, 10, 0, 3, 20, 30, 40, 0, 0, 0, /* row 2 */ 6, 200, 0, 0, /* end */ 0, 1};
    writeFile(folder + "/rle8_6x2.bmp", bmpBytes(b));
    // RLE4, 8 x 2: alternating-nibble run and an absolute run
    b = {};
    b.w = 8, b.h = 2, b.bits = 4, b.compression = 2, b.palette = grayPalette(16);
    // Counts are in pixels, not bytes: 4, 0x1F gives 1, 15, 1, 15, and the literal run of 4 takes
    // the two bytes 0x23, 0x45. Two is already even, so no fill byte follows.
    b.pixel = {4, 0x1F, 0, 4, 0x23, 0x45, 0, 0, /* row 2 */ 8, 0x77, 0, 0, 0, 1};
    writeFile(folder + "/rle4_8x2.bmp", bmpBytes(b));
    // 16 bit 5-5-5, 3 x 2
    b = {};
    b.w = 3, b.h = 2, b.bits = 16;
    b.pixel =
        packedRows(3, 2, 16, [](int x, int y) { return std::uint32_t((x * 10) << 10 | (y * 31) << 5 | 7); });
    writeFile(folder + "/rgb555_3x2.bmp", bmpBytes(b));
    // 16 bit 5-6-5 with bit fields, 3 x 2
    b = {};
    // The masks give red 5, green 6 and blue 5 bits, matching the shifts 11, 5 and 0 below; y * 63
    // therefore sets green to none or full.
    b.w = 3, b.h = 2, b.bits = 16, b.compression = 3, b.masks = {0xF800, 0x07E0, 0x001F};
    b.pixel =
        packedRows(3, 2, 16, [](int x, int y) { return std::uint32_t((x * 10) << 11 | (y * 63) << 5 | 9); });
    writeFile(folder + "/rgb565_3x2.bmp", bmpBytes(b));
    // 24 bit, 5 x 3 (rows need padding)
    b = {};
    b.w = 5, b.h = 3, b.bits = 24;
    b.pixel =
        packedRows(5, 3, 24, [](int x, int y) { return std::uint32_t(x * 50 | (y * 100) << 8 | 0x800000); });
    writeFile(folder + "/rgb24_5x3.bmp", bmpBytes(b));
    // 32 bit, V5 header with bit fields and alpha, 2 x 2
    b = {};
    b.w = 2, b.h = 2, b.bits = 32, b.compression = 3, b.headerSize = 124;
    // Order is red, green, blue, alpha. The pixels below have alpha 0x80, with red growing along x
    // and blue along y.
    b.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    b.pixel = packedRows(
        2, 2, 32, [](int x, int y) { return std::uint32_t(0x80000000u | (x * 255) << 16 | (y * 255)); });
    writeFile(folder + "/argb32_v5_2x2.bmp", bmpBytes(b));
    // OS/2 core header, 8 bit with a 3-byte palette, 4 x 2
    b = {};
    b.w = 4, b.h = 2, b.bits = 8, b.headerSize = 12,
    b.palette = grayPalette(256); // OS/2: always 2^bits entries
    b.pixel = packedRows(4, 2, 8, [](int x, int y) { return std::uint32_t((x + y) % 4); });
    writeFile(folder + "/os2_pal8_4x2.bmp", bmpBytes(b));
}

// ---- JPEGs -------------------------------------------------------------------------------

struct JpegKind
{
    const char *name;
    int w, h, components;
    J_COLOR_SPACE inputSpace, fileSpace;
    bool progressive, optimise;
    int restartRows; // restart interval in MCU rows, 0 for none
    int quality;
    bool subsampling; // 2x2 luma sampling (4:2:0) for YCbCr
};

// The calls have a fixed order: defaults first, then colour space, then the settings that these
// would overwrite, and all of them before jpeg_start_compress().
void jpeg(const std::string &folder, const JpegKind &a)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors); // the generator may exit() on an error
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    // libjpeg allocates the buffer itself and may replace it as it grows, so pointer and length
    // are valid for use only after jpeg_finish_compress().
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = JDIMENSION(a.w);
    info.image_height = JDIMENSION(a.h);
    info.input_components = a.components;
    info.in_color_space = a.inputSpace;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, a.fileSpace);
    jpeg_set_quality(&info, a.quality, TRUE);
    // Must follow jpeg_set_colorspace(), which sets the sampling factors anew. Only luma changes;
    // chroma stays at 1, so s = 2 halves the chroma resolution both ways.
    if (a.fileSpace == JCS_YCbCr) {
        const int s = a.subsampling ? 2 : 1;
        info.comp_info[0].h_samp_factor = s;
        info.comp_info[0].v_samp_factor = s;
    }
    // The scan script depends on the component count and file colour space, so it is made after
    // both are settled.
    if (a.progressive)
        jpeg_simple_progression(&info);
    info.optimize_coding = a.optimise ? TRUE : FALSE;
    info.restart_in_rows = a.restartRows;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(a.w * a.components));
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        // Bytes wrap at 256, which brings hard jumps into the picture: x = 7, y = 0, k = 0 gives
        // 259 and is stored as 3.
        for (int x = 0; x < a.w; ++x)
            for (int k = 0; k < a.components; ++k)
                row[std::size_t(x * a.components + k)] = JSAMPLE((x * 37 + y * 11 + k * 80) & 255);
        JSAMPROW z = row.data();
        jpeg_write_scanlines(&info, &z, 1);
    }
    jpeg_finish_compress(&info);
    writeFile(folder + "/" + a.name, Bytes(buffer, buffer + length));
    jpeg_destroy_compress(&info);
    // The memory destination leaves the buffer to the caller; jpeg_destroy_compress() does not
    // release it.
    std::free(buffer);
}

void jpegs(const std::string &folder)
{
    const JpegKind kinds[] = {
        {"gray_8x8.jpg", 8, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, false, 0, 75, false},
        {"gray_13x5_optimised.jpg", 13, 5, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, true, 0, 90, false},
        {"ycc420_17x9.jpg", 17, 9, 3, JCS_RGB, JCS_YCbCr, false, false, 0, 75, true},
        {"ycc444_8x16_restart.jpg", 8, 16, 3, JCS_RGB, JCS_YCbCr, false, false, 1, 50, false},
        {"ycc_progressive_16x8.jpg", 16, 8, 3, JCS_RGB, JCS_YCbCr, true, false, 0, 75, true},
        {"rgb_6x6.jpg", 6, 6, 3, JCS_RGB, JCS_RGB, false, false, 0, 75, false},
        {"cmyk_4x4.jpg", 4, 4, 4, JCS_CMYK, JCS_CMYK, false, false, 0, 75, false},
        {"ycck_8x4.jpg", 8, 4, 4, JCS_CMYK, JCS_YCCK, false, false, 0, 75, false},
    };
    for (const JpegKind &a : kinds)
        jpeg(folder, a);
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
    // Set after jpeg_set_defaults(), which assigns this field too. A libjpeg built without
    // arithmetic coding reports an error at the start of compression, and the standard handler
    // then exits.
    info.arith_code = TRUE;
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(16);
    while (info.next_scanline < info.image_height) {
        // x * 16 + y runs from 0 to 15 * 16 + 15 = 255, so each gray value occurs exactly once.
        for (int x = 0; x < 16; ++x)
            row[std::size_t(x)] = JSAMPLE(x * 16 + int(info.next_scanline));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    writeFile(folder + "/gray_arith_progressive_16x16.jpg", Bytes(buffer, buffer + length));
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
    // Output is appended to the vector through the pointer stored in the write struct, so it must
    // outlive all write calls.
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
        // Sixteen entries limit palette images to a bit depth of 4, since 1 << bitDepth entries
        // are read from here.
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = {png_byte(i * 16), png_byte(255 - i * 8), png_byte(i * 3)};
        png_set_PLTE(p, info, palette, 1 << k.bitDepth);
        if (k.transparentColour) {
            // Entry 0 is fully transparent and entry 1 partly; entries without an alpha value
            // count as opaque.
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
    // Writes the chunks that precede the pixels, so palette, transparency, text and gamma have to
    // be set by now.
    png_write_info(p, info);
    const int channels = k.colourType == PNG_COLOR_TYPE_RGB          ? 3
                         : k.colourType == PNG_COLOR_TYPE_RGBA       ? 4
                         : k.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
    // Rounds up to whole bytes: 9 pixels of 1 bit need 2 bytes, 3 RGBA pixels of 16 bits need 24.
    const std::size_t rowBytes = (std::size_t(k.w) * channels * k.bitDepth + 7) / 8;
    std::vector<Bytes> rows(std::size_t(k.h), Bytes(rowBytes));
    // For palette images the mask 0x11 leaves each 4-bit index at 0 or 1, the two entries that can
    // have an alpha value. Other types use the full byte range.
    for (int y = 0; y < k.h; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            rows[std::size_t(y)][i] = std::uint8_t((i * 37 + std::size_t(y) * 11) &
                                                   (k.colourType == PNG_COLOR_TYPE_PALETTE ? 0x11 : 0xFF));
    // The whole image is kept in memory because png_write_image() goes over the rows several times
    // when interlacing.
    std::vector<png_bytep> pointers;
    for (Bytes &r : rows)
        pointers.push_back(r.data());
    png_write_image(p, pointers.data());
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    writeFile(folder + "/" + k.name, out);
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

void numbers(const std::string &folder)
{
    // byte 0: digit count + 10 * kind; 8 value bytes; byte 9: scale (see tests/core/numberinput.h)
    struct Seed
    {
        const char *name;
        std::uint8_t kind, digits;
        std::uint64_t value;
        std::uint8_t scale;
    };
    // Copies the bit pattern rather than converting the number, so 1.5 is not cut to 1.
    auto bitsOf = [](double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    };
    const Seed seeds[] = {
        {"raw_1.5_d4", 0, 4, bitsOf(1.5), 0},
        {"raw_0.125_d2", 0, 2, bitsOf(0.125), 0},
        {"raw_9999.99996_d4", 0, 4, bitsOf(9999.99996), 0},
        {"raw_min_denormal_d9", 0, 9, 1, 0},
        {"raw_max_d9", 0, 9, bitsOf(1.7976931348623157e308), 0},
        {"raw_-0.4_d0", 0, 0, bitsOf(-0.4), 0},
        {"tie_5_over_8_d2", 1, 2, 5, 3},
        {"tie_-2.5_d0", 1, 0, std::uint64_t(-5), 1},
        {"dec_37.5_d1", 2, 1, 375, 1},
        {"dec_0.15_d1", 2, 1, 15, 2},
        {"big_2p100_d3", 3, 3, 1, 100},
    };
    for (const Seed &s : seeds) {
        // Digits stay below 10 so that they and the kind remain separable: kind 2 with 1 digit
        // gives 21.
        Bytes b{std::uint8_t(s.digits + 10 * s.kind)};
        // Low byte first on any host: 375 is 0x177 and becomes 77 01 and six zeros. The negative
        // -5 is stored as FB followed by seven FF.
        for (int i = 0; i < 8; ++i)
            b.push_back(std::uint8_t(s.value >> (8 * i)));
        b.push_back(s.scale);
        writeFile(folder + "/" + s.name, b);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Exactly one argument is accepted. Its four subfolders must already exist.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder with fuzz_bmp, fuzz_jpeg, fuzz_png, fuzz_numbers>\n",
                     argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    bitmaps(corpus + "/fuzz_bmp");
    jpegs(corpus + "/fuzz_jpeg");
    arithmeticProgressiveJpeg(corpus + "/fuzz_jpeg");
    pngs(corpus + "/fuzz_png");
    numbers(corpus + "/fuzz_numbers");
    return 0;
}

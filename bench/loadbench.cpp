// SPDX-License-Identifier: GPL-3.0-or-later
// The worst image files of each format at the size limit, and a loader to time them with.
//   loadbench make FOLDER        writes the files (a few MB in all, except the two bitmaps)
//   loadbench load FILE [16]     loads one as the window does (or keeping 16 bits, as the
//                                converter does) and prints its size or the refusal
// Run each load under `/usr/bin/time -f "%U+%S s %M KB"` for CPU time and peak memory; the
// figures are in docs/robustness.md.
#include "hostileimages.h"
#include "imageload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <zlib.h>

namespace {

using namespace HostileImages;

constexpr unsigned W = 16384, H = 6103; // 99,991,552 pixels: the size limit

void save(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::perror(path.c_str());
}

/// A w x h PNG of zero samples whose every row uses the Paeth filter (the dearest to undo),
/// deflated as it goes: at the size limit, gigabytes of pixel data in a file of a few hundred
/// kilobytes.
Bytes zeroPng(unsigned w, unsigned h, int colourType, int bitDepth, int channels)
{
    Bytes header;
    put32be(header, w);
    put32be(header, h);
    header += {char(bitDepth), char(colourType), 0, 0, 0};
    Bytes out = Bytes("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    z_stream z{};
    deflateInit(&z, 6);
    Bytes row(std::size_t(w) * channels * bitDepth / 8 + 1, '\0');
    row[0] = 4;
    Bytes data, buffer(1 << 16, '\0');
    for (unsigned y = 0; y <= h; ++y) {
        z.next_in = reinterpret_cast<Bytef *>(row.data());
        z.avail_in = y < h ? uInt(row.size()) : 0;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            data.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out + pngChunk("IDAT", data) + pngChunk("IEND", "");
}

void putLe(Bytes &out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

/// A W x H bitmap head with the given depth, compression and palette size.
Bytes bmpHead(int bits, int compression, int colours)
{
    Bytes out = "BM";
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, std::uint32_t(54 + 4 * colours), 4);
    putLe(out, 40, 4);
    putLe(out, W, 4);
    putLe(out, H, 4);
    putLe(out, 1, 2);
    putLe(out, std::uint32_t(bits), 2);
    putLe(out, std::uint32_t(compression), 4);
    putLe(out, 0, 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, std::uint32_t(colours), 4);
    putLe(out, 0, 4);
    for (int i = 0; i < colours; ++i)
        out += {char(i), char(i), char(i), 0};
    return out;
}

void make(const std::string &folder)
{
    // JPEG: the reported scan bomb; a CMYK file of 7 valid DC passes (the dearest kind of scan)
    // just inside the block limit; a gray progressive file of 141 bytes.
    const Bytes gray = progressiveJpeg(1, grayProgression(), W, H);
    save(folder + "/jpeg_scan_bomb.jpg", repeatScan(gray, -1, 1500));
    std::vector<Scan> dc = {{{0, 1, 2, 3}, 0, 0, 0, 6}};
    for (int al = 6; al > 0; --al)
        dc.push_back({{0, 1, 2, 3}, 0, 0, al, al - 1});
    save(folder + "/jpeg_cmyk_7_dc_passes.jpg", progressiveJpeg(4, dc, W, H));
    save(folder + "/jpeg_gray_progressive.jpg", gray);
    // PNG: the text bomb; 16-bit RGBA and 16-bit gray at the size limit.
    const Bytes one = zTXtBomb(7'900'000);
    Bytes bombs;
    for (int i = 0; i < 999; ++i)
        bombs += one;
    save(folder + "/png_999_ztxt_bombs.png", withChunks(zeroPng(10, 10, 2, 8, 3), bombs));
    save(folder + "/png_rgba16.png", zeroPng(W, H, 6, 16, 4));
    save(folder + "/png_gray16.png", zeroPng(W, H, 0, 16, 1));
    // BMP: 32 bits (400 MB) and RLE8 (runs of 255) at the size limit.
    Bytes bmp = bmpHead(32, 0, 0);
    bmp += Bytes(std::size_t(W) * H * 4, '\0');
    save(folder + "/bmp_32bit.bmp", bmp);
    Bytes rle = bmpHead(8, 1, 256), row;
    for (unsigned left = W; left > 0; left -= std::min(left, 255u))
        row += {char(std::min(left, 255u)), 7};
    row += {0, 0};
    for (unsigned y = 0; y < H; ++y)
        rle += row;
    save(folder + "/bmp_rle8.bmp", rle + Bytes{0, 1});
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && !std::strcmp(argv[1], "make")) {
        make(argv[2]);
        return 0;
    }
    if (argc >= 3 && !std::strcmp(argv[1], "load")) {
        try {
            const LoadedImage i = load(QString::fromLocal8Bit(argv[2]),
                                       LoadOptions{argc > 3 && !std::strcmp(argv[3], "16"), {}});
            std::printf("%d x %d%s\n", i.width(), i.height(), i.sixteenBit ? ", 16 bits" : "");
            return 0;
        } catch (const std::exception &e) {
            std::printf("refused: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "usage: %s make FOLDER | load FILE [16]\n", argv[0]);
    return 2;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The worst image files of each format at the size limit, and a loader to time them with.
//   loadbench make FOLDER        writes the files (a few hundred MB in all: the two bitmaps and
//                                the two JPEGs of noise are large)
//   loadbench load FILE [16]     loads one as the window does (or keeping 16 bits, as the
//                                converter does) and prints its size or the refusal
//   loadbench hash FILE          loads it as the window does and prints a hash of its pixels
//                                (to compare two builds' decodes)
//   loadbench cancel FILE [MS]   how long a cancel takes to stop the load: cancels a load after
//                                0, MS, 2 MS, ... milliseconds (default 100) until one finishes
//                                first, and prints the longest time from the cancel to the end
//                                of the load
//   loadbench gaps FILE [16]     the longest CPU stretch of the loading thread between two
//                                questions for a cancel, and from a "yes" to the end of the load
// Run each load under `/usr/bin/time -f "%U+%S s %M KB"` for CPU time and peak memory; the
// figures are in docs/robustness.md.
#include "hostileimages.h"
#include "imageload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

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

/// An honest picture of w x h pixels written by libjpeg's own encoder: soft light and shade
/// over large areas (as a photo of a landscape or a scan of a drawing at this size), or with
/// `noise` every sample random, the most coded data there is. Gray, YCbCr 4:4:4 (3 components)
/// or CMYK (4); baseline, libjpeg's jpeg_simple_progression, or the given scan script.
Bytes photoJpeg(int components, unsigned w, unsigned h, int quality, bool noise, bool progressive,
                const std::vector<Scan> &script = {})
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1; // 4:4:4
    const std::vector<jpeg_scan_info> scans = scanInfos(script);
    if (!script.empty()) {
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    } else if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(w) * std::size_t(components));
    std::uint32_t random = 12345;
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c) {
                int v;
                if (noise) {
                    random = random * 1664525u + 1013904223u;
                    v = int(random >> 24);
                } else {
                    v = int(128 + 70 * std::sin(x / (400.0 + 90 * c)) * std::cos(y / 310.0) +
                            40 * std::sin((x + 2.0 * y) / 1700.0 + c));
                }
                row[std::size_t(x) * std::size_t(components) + std::size_t(c)] =
                    (unsigned char)std::clamp(v, 0, 255);
            }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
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
    // Honest JPEGs at the size limit, written by libjpeg: soft pictures of little coded data,
    // progressive CMYK and RGB 4:4:4 and 31 scans; then noise, the most data there is.
    save(folder + "/jpeg_cmyk_progressive_photo.jpg", photoJpeg(4, W, H, 75, false, true));
    save(folder + "/jpeg_rgb444_progressive_photo.jpg", photoJpeg(3, W, H, 90, false, true));
    save(folder + "/jpeg_rgb444_31_scans_photo.jpg", photoJpeg(3, W, H, 90, false, true, script31()));
    // The dearest valid files within the limits: 64 passes over a gray picture, and 11 DC scans
    // over all four components of CMYK with 20 AC scans (64 component passes as well).
    save(folder + "/jpeg_gray_64_passes.jpg", progressiveJpeg(1, grayPasses(64), W, H));
    std::vector<Scan> cmykWorst = {{{0, 1, 2, 3}, 0, 0, 0, 10}};
    for (int al = 10; al > 0; --al)
        cmykWorst.push_back({{0, 1, 2, 3}, 0, 0, al, al - 1});
    for (int k = 1; k <= 20; ++k)
        cmykWorst.push_back({{0}, k, k, 0, 0});
    save(folder + "/jpeg_cmyk_64_passes.jpg", progressiveJpeg(4, cmykWorst, W, H));
    save(folder + "/jpeg_rgb444_baseline_noise.jpg", photoJpeg(3, W, H, 100, true, false));
    save(folder + "/jpeg_rgb444_progressive_noise.jpg", photoJpeg(3, W, H, 100, true, true));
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
    if (argc >= 3 && !std::strcmp(argv[1], "hash")) {
        try {
            const LoadedImage i = load(QString::fromLocal8Bit(argv[2]), LoadOptions{});
            std::uint64_t h = 1469598103934665603ull; // FNV-1a over the pixels, row by row
            for (int y = 0; y < i.image.height(); ++y)
                for (const TColor *p = i.image.row(y), *e = p + i.image.width(); p != e; ++p)
                    h = (h ^ *p) * 1099511628211ull;
            std::printf("%d x %d %016llx\n", i.width(), i.height(), (unsigned long long)h);
            return 0;
        } catch (const std::exception &e) {
            std::printf("refused: %s\n", e.what());
            return 1;
        }
    }
    if (argc >= 3 && !std::strcmp(argv[1], "cancel")) {
        const int step = argc > 3 ? std::atoi(argv[3]) : 100;
        const QString path = QString::fromLocal8Bit(argv[2]);
        using Clock = std::chrono::steady_clock;
        double worst = 0;
        int worstAt = 0;
        for (int delay = 0;; delay += step) {
            std::atomic<bool> cancel{false}, done{false};
            Clock::time_point end;
            bool cancelled = false;
            std::thread load([&] {
                try {
                    (void)::load(path, LoadOptions{false, [&] { return cancel.load(); }});
                } catch (const LoadCancelled &) {
                    cancelled = true;
                } catch (const std::exception &) {
                }
                end = Clock::now();
                done = true;
            });
            const Clock::time_point start = Clock::now();
            while (!done && Clock::now() - start < std::chrono::milliseconds(delay))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const Clock::time_point asked = Clock::now();
            cancel = true;
            load.join();
            if (!cancelled) {
                std::printf(
                    "the load ends after %d ms; longest from cancel to end: %.3f s (cancelled at %d ms)\n",
                    delay, worst, worstAt);
                return 0;
            }
            const double took = std::chrono::duration<double>(end - asked).count();
            std::printf("cancelled at %5d ms: stopped %.3f s later\n", delay, took);
            std::fflush(stdout);
            if (took > worst) {
                worst = took;
                worstAt = delay;
            }
        }
    }
    if (argc >= 3 && !std::strcmp(argv[1], "gaps")) {
        // In CPU seconds of the loading thread, which a busy machine does not stretch: the
        // longest stretch between two questions for a cancel over a whole load, then from a
        // "yes" to the end of the load, for a yes at a third, two thirds and the last question.
        const QString path = QString::fromLocal8Bit(argv[2]);
        const bool sixteen = argc > 3 && !std::strcmp(argv[3], "16");
        auto threadSeconds = [] {
            timespec t{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
        };
        int calls = 0;
        double last = threadSeconds(), longest = 0;
        try {
            (void)::load(path, LoadOptions{sixteen, [&] {
                                               const double now = threadSeconds();
                                               longest = std::max(longest, now - last);
                                               last = now;
                                               ++calls;
                                               return false;
                                           }});
        } catch (const std::exception &e) {
            std::printf("refused: %s\n", e.what());
            return 1;
        }
        std::printf("%d questions, longest stretch between two: %.3f CPU-s\n", calls, longest);
        for (const int stopAt : {calls / 3, 2 * calls / 3, calls}) {
            int n = 0;
            double asked = 0;
            try {
                (void)::load(path, LoadOptions{sixteen, [&] {
                                                   if (++n < stopAt)
                                                       return false;
                                                   asked = threadSeconds();
                                                   return true;
                                               }});
                std::printf("cancel at question %d: not cancelled\n", stopAt);
            } catch (const LoadCancelled &) {
                std::printf("cancel at question %d: the load ended %.3f CPU-s later\n", stopAt,
                            threadSeconds() - asked);
            }
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s make FOLDER | load FILE [16] | cancel FILE [MS] | gaps FILE [16]\n",
                 argv[0]);
    return 2;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small hostile image files made in code: JPEGs whose scans repeat or claim a huge picture,
// PNGs with extra chunks. Used by the core and the converter tests.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace HostileImages {

using Bytes = std::string;

/// One scan of a progressive script: the components, the coefficient band and the bit
/// positions (Ah: bits already sent, Al: bits left out).
struct Scan
{
    std::vector<int> components;
    int first = 0, last = 0, ah = 0, al = 0;
};

/// A uniform gray (1 component), YCbCr 4:4:4 (3) or CMYK (4 components) progressive JPEG of 16 x 16 pixels,
/// arithmetic-coded, written by libjpeg with the given scans, whose frame header then claims
/// `width` x `height`. Arithmetic-coded data that runs out reads as zeros without a warning, so
/// these few hundred bytes decode as a picture of the claimed size, each scan a pass over all
/// its blocks: a stand-in for a huge but nearly empty file.
/// The script as libjpeg's scan list.
inline std::vector<jpeg_scan_info> scanInfos(const std::vector<Scan> &script)
{
    std::vector<jpeg_scan_info> scans;
    for (const Scan &s : script) {
        jpeg_scan_info j{};
        j.comps_in_scan = int(s.components.size());
        for (std::size_t i = 0; i < s.components.size(); ++i)
            j.component_index[i] = s.components[i];
        j.Ss = s.first;
        j.Se = s.last;
        j.Ah = s.ah;
        j.Al = s.al;
        scans.push_back(j);
    }
    return scans;
}

inline Bytes progressiveJpeg(int components, const std::vector<Scan> &script, unsigned width, unsigned height)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1; // 4:4:4
    info.arith_code = TRUE;
    const std::vector<jpeg_scan_info> scans = scanInfos(script);
    info.scan_info = scans.data();
    info.num_scans = int(scans.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(16 * components), 100);
    for (int y = 0; y < 16; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    const std::size_t sof = out.find("\xFF\xCA"); // SOF10: progressive, arithmetic
    out[sof + 5] = char(height >> 8);
    out[sof + 6] = char(height & 0xFF);
    out[sof + 7] = char(width >> 8);
    out[sof + 8] = char(width & 0xFF);
    return out;
}

/// libjpeg's usual progression for one gray component: DC, then AC in bands and refinements.
inline std::vector<Scan> grayProgression()
{
    return {{{0}, 0, 0, 0, 1},  {{0}, 1, 5, 0, 2}, {{0}, 6, 63, 0, 2},
            {{0}, 1, 63, 2, 1}, {{0}, 0, 0, 1, 0}, {{0}, 1, 63, 1, 0}};
}

/// A script of 31 scans for YCbCr 4:4:4, as hand-made scripts for libjpeg's encoder (cjpeg
/// -scans) have them: each component's DC alone, one DC refinement of all three, then per
/// component six AC bands and three refinements. 33 passes over a full-resolution component.
inline std::vector<Scan> script31()
{
    std::vector<Scan> s;
    for (int c = 0; c < 3; ++c)
        s.push_back({{c}, 0, 0, 0, 1});
    s.push_back({{0, 1, 2}, 0, 0, 1, 0});
    for (int c = 0; c < 3; ++c) {
        for (auto [first, last] : {std::pair{1, 2}, {3, 5}, {6, 9}, {10, 14}, {15, 27}, {28, 63}})
            s.push_back({{c}, first, last, 0, 1});
        for (auto [first, last] : {std::pair{1, 9}, {10, 27}, {28, 63}})
            s.push_back({{c}, first, last, 1, 0});
    }
    return s;
}

/// A valid progression of `passes` scans of one gray component (up to 11 + 63): the DC
/// coefficient bit by bit from bit 10 (the most libjpeg's encoder leaves out), then one AC
/// coefficient a scan. Each scan goes over every block of the picture.
inline std::vector<Scan> grayPasses(int passes)
{
    std::vector<Scan> s = {{{0}, 0, 0, 0, 10}};
    for (int al = 10; al > 0 && int(s.size()) < passes; --al)
        s.push_back({{0}, 0, 0, al, al - 1});
    for (int k = 1; k <= 63 && int(s.size()) < passes; ++k)
        s.push_back({{0}, k, k, 0, 0});
    return s;
}

/// The file with its scan number `index` (0-based; -1 the last) copied in again `times` times
/// just before the end marker: the scan bomb.
inline Bytes repeatScan(const Bytes &jpeg, int index, int times)
{
    std::vector<std::pair<std::size_t, std::size_t>> scans; // [start, end) of each SOS segment
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && std::uint8_t(jpeg[p + 1]) != 0xD9) {
        const unsigned marker = std::uint8_t(jpeg[p + 1]);
        const std::size_t start = p;
        p += 2 + ((std::uint8_t(jpeg[p + 2]) << 8) | std::uint8_t(jpeg[p + 3]));
        if (marker != 0xDA)
            continue;
        while (p + 1 < jpeg.size() &&
               !(std::uint8_t(jpeg[p]) == 0xFF && jpeg[p + 1] != 0 &&
                 (std::uint8_t(jpeg[p + 1]) < 0xD0 || std::uint8_t(jpeg[p + 1]) > 0xD7)))
            ++p;
        scans.emplace_back(start, p);
    }
    const auto [start, end] = scans.at(index < 0 ? scans.size() - 1 : std::size_t(index));
    Bytes out = jpeg.substr(0, jpeg.size() - 2);
    for (int i = 0; i < times; ++i)
        out += jpeg.substr(start, end - start);
    return out + "\xFF\xD9";
}

inline void put32be(Bytes &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

/// One PNG chunk: length, type, data, CRC.
inline Bytes pngChunk(const char *type, const Bytes &data)
{
    Bytes out;
    put32be(out, std::uint32_t(data.size()));
    const Bytes body = Bytes(type, 4) + data;
    out += body;
    put32be(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
    return out;
}

/// `data` compressed with zlib.
inline Bytes deflated(const Bytes &data)
{
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size, '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
              uLong(data.size()), 9);
    out.resize(size);
    return out;
}

/// The PNG with `chunks` placed right after its header chunk (before the pixel data).
inline Bytes withChunks(const Bytes &png, const Bytes &chunks)
{
    const std::size_t afterHeader = 8 + 4 + 4 + 13 + 4;
    return png.substr(0, afterHeader) + chunks + png.substr(afterHeader);
}

/// A zTXt chunk whose text inflates to `inflated` bytes.
inline Bytes zTXtBomb(std::size_t inflated)
{
    return pngChunk("zTXt", Bytes("Comment\0\0", 9) + deflated(Bytes(inflated, ' ')));
}

} // namespace HostileImages

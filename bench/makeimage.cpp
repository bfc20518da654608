// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a deterministic benchmark picture as a 24-bit BMP: smooth terrain, flat plateaus and
// blocky "lettering", in a uniform border, so that merging has something to merge and the
// writers see many distinct heights.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeimage SIZE OUT.bmp\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const int stride = (n * 3 + 3) & ~3;
    std::vector<std::uint8_t> row(std::size_t(stride), 0);
    FILE *f = std::fopen(argv[2], "wb");
    if (!f)
        return 1;
    const std::uint32_t data = std::uint32_t(stride) * std::uint32_t(n);
    auto u16 = [&](unsigned v) { std::fputc(int(v & 0xFF), f), std::fputc(int(v >> 8), f); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    std::fputs("BM", f);
    u32(54 + data), u32(0), u32(54);
    u32(40), u32(std::uint32_t(n)), u32(std::uint32_t(n)), u16(1), u16(24), u32(0), u32(data), u32(2835),
        u32(2835), u32(0), u32(0);
    for (int yy = n - 1; yy >= 0; --yy) { // bottom-up rows
        for (int x = 0; x < n; ++x) {
            const double u = double(x) / n, v = double(yy) / n;
            int g;
            if (x < 8 || yy < 8 || x >= n - 8 || yy >= n - 8)
                g = 255; // border
            else if (u > 0.1 && u < 0.4 && v > 0.1 && v < 0.3)
                g = 200; // plateau
            else if (u > 0.55 && u < 0.9 && v > 0.7 && v < 0.9 &&
                     ((int(u * 40) % 3 == 0) || (int(v * 40) % 4 == 0)))
                g = 30; // lettering-like strokes
            else
                g = int(128 + 60 * std::sin(u * 9.1) * std::cos(v * 7.3) + 40 * std::sin((u + v) * 23.0));
            g = g < 0 ? 0 : g > 254 ? 254 : g;
            row[std::size_t(3 * x)] = row[std::size_t(3 * x + 1)] = row[std::size_t(3 * x + 2)] =
                std::uint8_t(g);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

#!/usr/bin/env python3
"""Draws the sample image examples/relief.bmp: the word TALVORIN in raised block letters over
a smooth dome, inside a uniform white border. 8-bit gray BMP, no libraries needed."""
import math
import struct

W, H = 240, 120
FONT = {  # 5 x 7 block letters
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'I': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    'N': ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
}

def gray(x, y):
    if x < 4 or y < 4 or x >= W - 4 or y >= H - 4:
        return 255                      # uniform border, brightest gray
    dx, dy = (x - W / 2) / (W / 2), (y - H / 2) / (H / 2)
    r = math.sqrt(dx * dx + dy * dy)
    return int(230 - 110 * max(0.0, 1 - r * r))  # smooth dome, darker (higher) in the middle

pix = [[gray(x, y) for x in range(W)] for y in range(H)]
scale, text = 4, "TALVORIN"
x0 = (W - len(text) * 6 * scale + scale) // 2
y0 = (H - 7 * scale) // 2
for i, ch in enumerate(text):
    for r, row in enumerate(FONT[ch]):
        for c, bit in enumerate(row):
            if bit == '#':
                for yy in range(scale):
                    for xx in range(scale):
                        pix[y0 + r * scale + yy][x0 + (i * 6 + c) * scale + xx] = 40

stride = (W + 3) & ~3
palette = b''.join(struct.pack('<BBBB', g, g, g, 0) for g in range(256))
data = b''.join(bytes(pix[y]) + b'\0' * (stride - W) for y in range(H - 1, -1, -1))
offset = 14 + 40 + len(palette)
header = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 8, 0, len(data), 2835, 2835, 256, 0)
with open('relief.bmp', 'wb') as f:
    f.write(header + info + palette + data)

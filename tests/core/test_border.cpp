// SPDX-License-Identifier: GPL-3.0-or-later
// The border test that decides whether the enclosing block meets an even edge, and the fill
// that makes one.
#include "border.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

/// A w x h gray image whose pixel (x, y) has the level level(x, y).
Bild levelImage(int w, int h, const std::function<std::uint8_t(int, int)> &level)
{
    Bild image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, Grau2Color(level(x, y)));
    return image;
}

/// 5 x 4 with a black border around a 200 inside, and one border pixel changed to 'otherLevel'.
Bild framedImage(int ax, int ay, std::uint8_t otherLevel)
{
    Bild image = levelImage(
        5, 4, [](int x, int y) { return std::uint8_t(x == 0 || y == 0 || x == 4 || y == 3 ? 0 : 200); });
    if (ax >= 0)
        image.setPixel(ax, ay, Grau2Color(otherLevel));
    return image;
}

TEST(RandHatFarbe, BorderCases)
{
    const struct
    {
        const char *name;
        Bild image;
        std::uint8_t level;
        bool expected;
    } cases[] = {
        {"black border, inside other", framedImage(-1, 0, 0), 0, true},
        {"black border asked for white", framedImage(-1, 0, 0), 255, false},
        {"one gray value, asked for it", levelImage(3, 3, [](int, int) { return std::uint8_t(90); }), 90,
         true},
        {"top row differs", framedImage(2, 0, 7), 0, false},
        {"left column differs", framedImage(0, 2, 7), 0, false},
        {"bottom row differs", framedImage(2, 3, 7), 0, false},
        {"right column differs", framedImage(4, 1, 7), 0, false},
        {"bottom-right corner differs", framedImage(4, 3, 7), 0, false},
        {"inside does not count", framedImage(2, 2, 7), 0, true},
        {"one pixel wide: all pixels are border",
         levelImage(1, 4, [](int, int y) { return std::uint8_t(y == 2 ? 1 : 0); }), 0, false},
        {"one pixel high", levelImage(4, 1, [](int, int) { return std::uint8_t(0); }), 0, true},
        {"1 x 1", levelImage(1, 1, [](int, int) { return std::uint8_t(3); }), 3, true},
        {"no pixels", Bild(), 0, true},
        {"no pixels, 0 x 3", Bild(0, 3), 128, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RandHatFarbe(c.image, c.level), c.expected) << c.name;
}

TEST(RandHatFarbe, WholeColourValueMustMatch)
{
    Bild image(2, 2, Grau2Color(0));
    image.setPixel(1, 1, 0x01000000u); // gray 0 by its red byte, but not the colour of gray 0
    EXPECT_FALSE(RandHatFarbe(image, 0));
}

TEST(fillBorder, PaintsOnlyTheBorder)
{
    const struct
    {
        const char *name;
        int w, h;
    } cases[] = {
        {"5 x 4", 5, 4}, {"1 x 4", 1, 4}, {"4 x 1", 4, 1},
        {"1 x 1", 1, 1}, {"2 x 2", 2, 2}, {"no pixels", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bild image = levelImage(c.w, c.h, [](int x, int y) { return std::uint8_t(10 + x + 10 * y); });
        const Bild before = image;
        fillBorder(image, 255);
        EXPECT_TRUE(RandHatFarbe(image, 255));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool onBorder = x == 0 || y == 0 || x == c.w - 1 || y == c.h - 1;
                EXPECT_EQ(image.pixel(x, y), onBorder ? Grau2Color(255) : before.pixel(x, y))
                    << x << "," << y;
            }
    }
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Gray conversion: the truncated mean of colour pixels, untouched gray pixels, and the figures
// (darkest, brightest, number of levels, image type) taken from the image.
#include "grayconversion.h"

#include "testhelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Bild rowImage(const std::vector<TColor> &pixel)
{
    Bild image(int(pixel.size()), 1);
    for (std::size_t x = 0; x < pixel.size(); ++x)
        image.setPixel(int(x), 0, pixel[x]);
    return image;
}

TEST(BildKonvertieren, ColourPixelBecomesTruncatedMean)
{
    const struct
    {
        TColor in;
        std::uint8_t gray;
    } cases[] = {
        {rgb(255, 0, 0), 85}, {rgb(255, 255, 254), 254}, {rgb(1, 1, 2), 1},         {rgb(0, 0, 2), 0},
        {rgb(0, 255, 0), 85}, {rgb(0, 0, 255), 85},      {rgb(255, 255, 255), 255}, {rgb(100, 100, 100), 100},
    };
    for (const auto &c : cases) {
        Bild image(1, 1, c.in);
        BildKonvertieren(image);
        EXPECT_EQ(image.pixel(0, 0), Grau2Color(c.gray)) << std::hex << c.in;
    }
}

TEST(BildKonvertieren, GrayPixelsAreNotWritten)
{
    // A gray pixel keeps its whole value, top byte included; a colour pixel is written anew.
    Bild image = rowImage({0x7F404040u, 0x7F404041u});
    BildKonvertieren(image);
    EXPECT_EQ(image.pixel(0, 0), 0x7F404040u);
    EXPECT_EQ(image.pixel(1, 0), Grau2Color(0x40));
}

TEST(BildKonvertieren, StatisticsAndImageType)
{
    const struct
    {
        const char *name;
        std::vector<TColor> pixel;
        std::uint8_t min, max;
        int levels;
        const char *type;
    } cases[] = {
        {"pure black", {0, 0, 0}, 0, 0, 1, "Grayscale"},
        {"black and white", {0, Grau2Color(255), 0}, 0, 255, 2, "Black/white"},
        {"white only", {Grau2Color(255)}, 255, 255, 1, "Grayscale"},
        {"0 and 128", {0, Grau2Color(128)}, 0, 128, 2, "Grayscale"},
        {"0, 128 and 255", {0, Grau2Color(128), Grau2Color(255)}, 0, 255, 3, "Grayscale"},
        {"red and black", {rgb(255, 0, 0), 0}, 0, 85, 2, "Color image"},
        // Colours that average to pure black and pure white are still a colour image.
        {"colours giving 0 and 255", {rgb(0, 0, 2), Grau2Color(255)}, 0, 255, 2, "Color image"},
        {"one pixel", {Grau2Color(77)}, 77, 77, 1, "Grayscale"},
        {"no pixels", {}, 255, 0, 0, "Grayscale"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bild image = rowImage(c.pixel);
        const GrayStatistics s = BildKonvertieren(image);
        EXPECT_EQ(s.minGray, c.min);
        EXPECT_EQ(s.maxGray, c.max);
        EXPECT_EQ(s.levelCount, c.levels);
        EXPECT_STREQ(imageTypeText(s.type), c.type);
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            ColorToRGB(image.pixel(x, 0), r, g, b);
            EXPECT_TRUE(r == g && g == b) << x;
        }
    }
}

TEST(BildKonvertieren, WholeImageEveryRow)
{
    // 3 x 2 with a colour pixel in each row and the extremes in the last row and column.
    Bild image(3, 2, Grau2Color(50));
    image.setPixel(0, 0, rgb(30, 60, 90)); // 60
    image.setPixel(2, 1, rgb(200, 10, 0)); // 70
    image.setPixel(1, 1, Grau2Color(9));
    const GrayStatistics s = BildKonvertieren(image);
    EXPECT_EQ(image.pixel(0, 0), Grau2Color(60));
    EXPECT_EQ(image.pixel(2, 1), Grau2Color(70));
    EXPECT_EQ(s.minGray, 9);
    EXPECT_EQ(s.maxGray, 70);
    EXPECT_EQ(s.levelCount, 4);
    EXPECT_EQ(s.type, ImageType::Color);
}

TEST(imageTypeText, Captions)
{
    EXPECT_STREQ(imageTypeText(ImageType::Color), "Color image");
    EXPECT_STREQ(imageTypeText(ImageType::BlackWhite), "Black/white");
    EXPECT_STREQ(imageTypeText(ImageType::Grayscale), "Grayscale");
}

} // namespace

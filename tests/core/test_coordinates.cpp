// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordinates.h"

#include "testhelpers.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks how pixel columns, rows and gray values become model coordinates, and how these are put
// together into the twelve numbers of a face. The first two tests call the mapping directly, the
// next two go through CoordinateTables and PixelToKoord with an 8-bit and a 16-bit image, and the
// last covers the unit flag and the default depth. EXPECT_EQ compares doubles exactly, so a
// reordered formula that changes the last bit fails; EXPECT_NEAR serves the thirds written as
// rounded decimals.
TEST(CoordinateMapping, WorkedExampleFourByThree)
{
    CoordinateMapping k;
    k.W = 4;
    k.H = 3;
    k.width = 50;
    k.depth = 3;
    k.aspectRatio = 4.0 / 3.0;
    k.minGray = 50;
    k.maxGray = 200;

    EXPECT_EQ(k.X3D(0), 0.0);
    EXPECT_NEAR(k.X3D(1), 16.6667, 1e-4);
    EXPECT_NEAR(k.X3D(2), 33.3333, 1e-4);
    EXPECT_EQ(k.X3D(3), 50.0); // the last column is exactly the width
    EXPECT_EQ(k.Y3D(0), 37.5); // the top row is exactly width / ratio
    EXPECT_EQ(k.Y3D(1), 18.75);
    EXPECT_EQ(k.Y3D(2), 0.0);

    // Bit-identical to the formulas in their order of operations.
    EXPECT_EQ(k.X3D(1), (1.0 / 3.0) * 50.0);
    EXPECT_EQ(k.Y3D(1), (1.0 / 2.0) * 50.0 / (4.0 / 3.0));

    struct Case
    {
        bool darkHigh;
        int gray;
        double z;
    };
    // Gray 125 lies midway between 50 and 200: (200 - 125) / 150 * 3 = 1.5, the same in both
    // directions; only the ends swap.
    const Case cases[] = {{true, 50, 3},  {true, 125, 1.5},  {true, 200, 0},
                          {false, 50, 0}, {false, 125, 1.5}, {false, 200, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gray);
        k.darkHigh = c.darkHigh;
        EXPECT_EQ(k.Z3D(std::uint8_t(c.gray)), c.z);
    }
}

TEST(CoordinateMapping, SingleGrayImageIsFlatAtZeroInsteadOfNaN)
{
    CoordinateMapping k;
    k.W = k.H = 2;
    k.width = 10;
    k.depth = 3;
    // Equal limits leave a range of 0, so the plain quotient would be 0 / 0.
    k.minGray = k.maxGray = 77;
    for (bool darkHigh : {true, false}) {
        k.darkHigh = darkHigh;
        EXPECT_EQ(k.Z3D(77), 0.0);
    }
}

TEST(CoordinateMapping, EachCornerTakesItsOwnPixel)
{
    // Colour bytes other than red are ignored: the height comes from the red byte.
    Bild b = grayImage({{50, 125, 200, 50}, {200, 50, 125, 200}, {0, 0, 0, 0}});
    b.setPixel(2, 0, 0x00123400u | 200u);
    CoordinateMapping k{4, 3, 50, 3, 4.0 / 3.0, 50, 200, true};
    // Corners come as x, y, z triples in the order (1,0), (2,0), (1,1), (2,1): grays 125, 200, 50,
    // 125 give heights 1.5, 0, 3, 1.5.
    const TReal3DFace f = PixelToKoord(CoordinateTables(k, 256), b, 1, 0, 1);
    EXPECT_NEAR(f[0], 16.6667, 1e-4);
    EXPECT_EQ(f[1], 37.5);
    EXPECT_EQ(f[2], 1.5);
    EXPECT_NEAR(f[3], 33.3333, 1e-4);
    EXPECT_EQ(f[4], 37.5);
    EXPECT_EQ(f[5], 0.0);
    EXPECT_NEAR(f[6], 16.6667, 1e-4);
    EXPECT_EQ(f[7], 18.75);
    EXPECT_EQ(f[8], 3.0);
    EXPECT_EQ(f[11], 1.5);
}

TEST(CoordinateMapping, SixteenBitHeightsAreReadWhole)
{
    // A 16-bit height must not be cut to its low byte: 0x0100 and 0x01FF differ only above it.
    Image16 h(2, 2, 0);
    h.setPixel(0, 0, 0x0100);
    h.setPixel(1, 0, 0x01FF);
    h.setPixel(0, 1, 65535);
    CoordinateMapping k{2, 2, 10, 4, 1.0, 0, 65535, false};
    const TReal3DFace f = PixelToKoord(CoordinateTables(k, 65536), h, 0, 0, 1);
    EXPECT_EQ(f[2], (256.0 / 65535.0) * 4);
    EXPECT_EQ(f[5], (511.0 / 65535.0) * 4);
    EXPECT_EQ(f[8], 4.0);
    EXPECT_EQ(f[11], 0.0);
}

TEST(Werte, UnitFlagAndDefaultDepth)
{
    EXPECT_EQ(getIgesUnits(0), 2);
    EXPECT_EQ(getIgesUnits(1), 1);
    EXPECT_EQ(getIgesUnits(-1), 1);

    struct Case
    {
        double width, aspectRatio, depth;
    };
    // At width 50 the depth rises from 3 to 4 when the ratio falls from 1 to 0.5: the width alone
    // does not decide it.
    const Case cases[] = {{50, 1, 3}, {50, 640.0 / 480.0, 3}, {50, 0.5, 4}, {200, 1, 11}, {10, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(defaultDepth(c.width, c.aspectRatio), c.depth);
    }
}

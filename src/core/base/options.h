// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

/// TReal3DFace: one quadrilateral face, the X, Y, Z of four corners. Corner k is elements
/// 3k, 3k + 1, 3k + 2. The corners form a 2 x 2 grid, not a loop: the outline runs 0, 1, 3, 2.
/// For faces made from the image, corner 1 lies right of corner 0, corner 2 below it.
using TReal3DFace = std::array<double, 12>;

/// TWerte ("values"): the dimension values of one generation run, in the model unit.
struct TWerte
{
    double RandBreite3D = 3;  ///< rim width of the enclosing cube, 0 to 99
    double Breite3D = 50;     ///< relief width in X, 0.01 to 10000
    double Tiefe3D = 3;       ///< relief depth (Z range of the surface), 0.01 to 1000
    double GesamtTiefe3D = 5; ///< total depth of the cube, rim top to bottom, 0.01 to 999
    int Nachkommastellen = 4; ///< decimals of IGES numbers / significant digits of STL numbers, 0 to 9
};

/// Ranges of the dimension fields of the window; the converter clamps to the same.
struct ValueRange
{
    double min;
    double max;
};
constexpr ValueRange kRimWidthRange{0, 99};
constexpr ValueRange kWidthRange{0.01, 10000};
constexpr ValueRange kDepthRange{0.01, 1000};
constexpr ValueRange kTotalDepthRange{0.01, 999};
constexpr ValueRange kMaxDeviationRange{0, 1000};
constexpr int kMaxDecimals = 9;

/// How the flat relief is placed in space. Flat: X and Y from the column and row, Z from the
/// level. The curved shapes (lithophanes) bend the flat solid around an axis parallel to the
/// image's columns: X becomes the arc length on the smooth side (the floor), the image's Y
/// becomes the height along the axis and the thickness is measured along the radius.
struct Bending
{
    enum class Shape {
        Flat,
        Arc,      ///< a panel bent through width / radius
        Cylinder, ///< wrapped once around: the last column is the first one again
    };
    Shape shape = Shape::Flat;
    double radius = 0;         ///< radius of the smooth side, model unit
    bool reliefInside = false; ///< the relief on the concave side, the smooth side outside
    /// The width of the slices the faces are cut into before bending, model unit: the flat
    /// pieces of a slice stay within the chord error of the curve. 0: no slicing.
    double sliceWidth = 0;

    bool curved() const { return shape != Shape::Flat; }
};

/// The relief's surface in a STEP file.
enum class StepSurface {
    Auto,   ///< Smooth in the watertight solid, Exact for the surface alone
    Smooth, ///< bicubic, once continuously differentiable, through every pixel's point (with the
            ///< adaptive mesh through fewer, every pixel within maxDeviation)
    Exact,  ///< degree 1: exactly the per-face file's bilinear patches, bent at every pixel line
};

/// Everything a generation run reads besides the image: the dimension values and the options
/// of the main window. Defaults are those of a first start.
struct ReliefOptions
{
    TWerte values;
    bool darkHigh = true;     ///< dark pixels high ("Dark pixels shown greater Z values")
    bool ignoreWhite = false; ///< "Ignore white pixel": quads touching pure white are left out
    bool optimise = false;    ///< "Optimisation": level runs of a row merge into one face
    bool cube = true;         ///< "Cube": enclose the relief in a block
    bool embossed = false;    ///< "Embossed": relief stands on the rim instead of sunk into it
    bool solid = false;       ///< "Watertight solid": one closed mesh of relief, walls and base
    int unitIndex = 0;        ///< index of the unit box: 0 "mm", 1 "inch", -1 none
    bool adaptive = false;    ///< "Adaptive mesh": triangles within maxDeviation instead of every quad
    double maxDeviation = 0;  ///< "max. deviation" in the model unit; 0 = lossless
    Bending bending;          ///< the placement in space; flat unless a curved lithophane is made
    StepSurface stepSurface = StepSurface::Auto; ///< the converter's --step-surface
};

/// getIgesUnits: the IGES unit flag of a unit-box index, 2 (millimetres) for index 0 and
/// 1 (inches) for any other index, -1 (no selection) included.
constexpr int getIgesUnits(int unitIndex)
{
    return unitIndex == 0 ? 2 : 1;
}

/// Default relief depth for a loaded image: trunc((b + b / aspectRatio) / 40) + 1, with b the
/// 3D width. The value is not clamped here; the depth field's range applies where it is set.
double defaultDepth(double width3D, double aspectRatio);

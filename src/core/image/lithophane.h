// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A lithophane: a thin translucent plate that shows the picture when lit from behind, because
// its thickness follows the picture's darkness. Here it is made from the same road as a relief:
// the picture becomes 16-bit heights that are the plate's thickness over the range from the
// thinnest to the thickest, with a frame of full thickness around it, and the run makes the
// watertight solid of it on a base as thick as the thinnest part (flat back, picture side up).

#include "options.h"
#include "reliefsource.h"

/// How gray becomes thickness.
enum class ThicknessMap {
    Linear, ///< thickness linear in the gray level
    Light,  ///< the light passing through, exp(-mu t), linear in the picture's brightness
};

/// The lithophane's shape: a plate, a panel bent around a vertical axis, or a closed cylinder
/// (a lamp shade). The picture's width is the length along the smooth side.
enum class LithophaneShape { Flat, Arc, Cylinder };

struct LithophaneSettings
{
    LithophaneShape shape = LithophaneShape::Flat;
    double angle = 120;        ///< degrees the arc is bent through
    bool reliefInside = false; ///< curved shapes: the relief on the inner side, smooth outside
    double minThickness = 0.8; ///< where the picture is white, in the model unit
    double maxThickness = 3.0; ///< where it is black, in the model unit
    ThicknessMap map = ThicknessMap::Linear;
    double attenuation = 0.69; ///< mu, per millimetre (half the light through 1 mm)
    bool negative = false;     ///< white thick, black thin: for a picture seen lit from the front
    double frame = 0;          ///< width of the full-thickness border, in the model unit
};

/// The thickness (model unit) of a pixel of `brightness` (0 black to 1 white). `mmPerUnit`
/// turns the model unit into millimetres for the attenuation (1 or 25.4).
double lithophaneThickness(double brightness, const LithophaneSettings &settings, double mmPerUnit);

/// Refuses settings that make no lithophane, naming the value and why (TalvorinError): a
/// thickness not above 0 or the thinnest not below the thickest, an attenuation not above 0,
/// a negative frame or one as wide as the picture, an arc's angle outside (0, 360), a curve too
/// tight for the thickness it must hold inside.
void checkLithophane(const LithophaneSettings &settings, double width);

/// The radius of the smooth side of a curved lithophane of `width` (0 for the flat one): the
/// width is the arc's length, or the cylinder's circumference.
double lithophaneRadius(const LithophaneSettings &settings, double width);

/// The chord error of a flat piece spanning `width` (model unit, along the smooth side at
/// `radius`), at the part's outermost radius `outer`: the sagitta outer (1 - cos(w / 2 radius)).
double chordError(double width, double radius, double outer);

/// The widest slice whose chord error at `outer` stays within `error`.
double sliceWidthFor(double error, double radius, double outer);

/// The chord error a curved lithophane's slices allow, in the model unit, when no bound is
/// asked for (or the lossless 0): a hundredth of a millimetre.
constexpr double kDefaultChordMm = 0.01;

/// The lithophane of `picture` at `width` (the picture's width in the model unit, the frame
/// outside it): 16-bit heights (0 the thinnest, 65535 the thickest) with the frame's pixels
/// around the picture, and the options of its run (watertight solid on a base of the thinnest
/// thickness, no block, the width grown by the frame). `base` gives what the lithophane leaves
/// as it is (unit, decimals, adaptive mesh, Optimisation).
///
/// The curved shapes are the same solid bent (options.bending): the arc has its frame all
/// around; the cylinder has it as rings at the top and the bottom, and its heights get the
/// first column once more at the end, where the wrap meets it. With a bound (adaptive mesh,
/// maxDeviation E) the slices' chord error takes up to half of E and the mesh the rest, so the
/// part keeps E along the radius; without, or at 0, the chord error is kDefaultChordMm.
struct Lithophane
{
    ReliefSource source;
    ReliefOptions options;
    int framePixels = 0;
    double radius = 0;     ///< of the smooth side; 0 for the flat plate
    double chordError = 0; ///< the slices' share of the bound (curved shapes)
};
Lithophane makeLithophane(const ReliefSource &picture, const LithophaneSettings &settings,
                          ReliefOptions base);

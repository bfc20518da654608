// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "byteoutput.h"
#include "pipeline.h"

#include <QString>

#include <string>

/// The STEP file (ISO 10303-21, the AP214 schema "automotive_design") of the relief as an exact
/// B-rep, what CAD programs exchange today. The relief is one B_SPLINE_SURFACE_WITH_KNOTS through
/// every pixel's point, in one of two forms (ReliefOptions::stepSurface):
///
/// - Smooth (the default of the watertight solid): bicubic, once continuously differentiable, a
///   piecewise cubic Hermite surface (smoothlines.h) whose nodes lie on every pixel column and
///   row, or with the adaptive mesh on the fewest that keep every pixel within the max.
///   deviation; node (column i, row j) lies at parameters (j, i) with its pixel's point. Slopes
///   along rows and columns are limited so that between two nodes the surface never overshoots
///   their heights (a sharp step of the image becomes an S-shaped flank), scaled down where the
///   poles would leave the heights' range, and zero across the image's border; the twist is
///   zero. Inner knots are double, so two poles per node each way. The whole surface lies within
///   the heights' range; through every pixel its volume is exactly that of the bilinear patches.
///   CAD kernels cut, drill and intersect it, which they refuse on a surface bent at every pixel
///   line. The border curves are the surface's own boundary: cubics through the border nodes
///   that meet the rim level only at nodes lying on it.
/// - Exact (the default of the surface alone): degree 1 x 1 whose control points are the W x H
///   grid nodes (clamped uniform knots 0 .. H - 1 across the rows, 0 .. W - 1 along them), so
///   between neighbouring nodes it is exactly the bilinear patch of the per-face IGES file.
///
/// With the watertight solid it is a MANIFOLD_SOLID_BREP whose closed shell has the solid's
/// geometry: the relief face, planar walls between the relief's border and the rim level (one
/// per stretch where the border leaves it), the rim with the relief as its hole, the block's
/// outer walls and its floor; without a rim the walls reach from the border to the floor. Each
/// stretch of border is one B_SPLINE_CURVE_WITH_KNOTS through its grid nodes (degree 1, or the
/// smooth surface's boundary cubic), shared by the relief face and the wall or rim beside it.
/// Without the solid the relief face alone is written as a SHELL_BASED_SURFACE_MODEL.
///
/// Numbers are exact: every coordinate is the shortest text that reads back as the same double,
/// always with a full stop, whatever the locale. The text is streamed: the surface's points first,
/// then the surface, then the few faces around it, so memory stays small for any image.
struct StepHeader
{
    QString source;    ///< the image's full path, named in the file's description
    QString target;    ///< the output's full path, the file's name
    std::string time;  ///< "yyyy-mm-ddThh:mm:ss"
    bool inch = false; ///< length unit inch instead of millimetre
};

/// Writes the relief of a run as STEP. "Optimisation" has nothing to merge in one surface and is
/// not used, nor is the adaptive mesh in the exact surface; the cube counts only with the
/// watertight solid. result.surfaceColumns and surfaceRows count the lines of a fitted surface. Throws
/// TalvorinError when "Ignore white pixel" would cut holes into the surface (without the solid), or the image
/// has fewer than 2 x 2 pixels. result.faces counts the B-rep's faces.
ReliefResult writeStep(const ReliefInput &input, const ReliefOptions &options, Output &out,
                       const StepHeader &header, const RowProgress &progress = {});
ReliefResult writeStep(const ReliefInput16 &input, const ReliefOptions &options, Output &out,
                       const StepHeader &header, const RowProgress &progress = {});

namespace Step {

/// A real number as the file writes it: the shortest text that reads back as the same double,
/// with a full stop always present ("1.", "0.5", "1.E-05"); -0 is written as 0. Writes at most
/// 32 characters at out and returns the end. The digits argument is not used (the signature of
/// NumberCache).
char *real(char *out, double value, int digits = 0);

/// A text as a string of the exchange format: quotes and backslashes doubled, anything
/// outside printable ASCII in the \X2\ hexadecimal form.
std::string string(const QString &text);

/// The current local date and time as "yyyy-mm-ddThh:mm:ss".
std::string timestamp();

} // namespace Step

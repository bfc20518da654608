// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// The derived figures the window shows beside the dimension fields (and the converter's
/// --info prints). Plain arithmetic in the order of the formulas; formatting is the caller's.
namespace Figures {

/// Derived 3D height: width / aspectRatio.
inline double height3D(double width, double aspectRatio)
{
    return width / aspectRatio;
}
/// XY resolution: width / (W - 1); infinite for an image one pixel wide.
inline double resolutionXY(double width, int W)
{
    return width / double(W - 1);
}
/// Z resolution: depth / (levelCount - 1); 0 when there are fewer than two gray levels.
inline double resolutionZ(double depth, int levelCount)
{
    return levelCount > 1 ? depth / double(levelCount - 1) : 0.0;
}
/// Estimated IGES size in MB (1024 * 1024 bytes): 492 bytes per square.
inline double igesSizeMB(int W, int H)
{
    return double(W - 1) * 492.0 * double(H - 1) / 1024.0 / 1024.0;
}
/// Estimated ASCII STL size in MB: two triangles of (d - 1) * 4 + 165 bytes per square, plus 35.
inline double stlSizeMB(int W, int H, int d)
{
    return (double(H - 1) * double((d - 1) * 4 + 165) * double(W - 1) * 2.0 + 35.0) / 1024.0 / 1024.0;
}

/// The same estimates for a mesh of known size (the adaptive mesh): 492 bytes per IGES face, and
/// (d - 1) * 4 + 165 bytes per STL triangle plus 35.
inline double igesSizeMBOfFaces(long long faces)
{
    return double(faces) * 492.0 / 1024.0 / 1024.0;
}
inline double stlSizeMBOfTriangles(long long triangles, int d)
{
    return (double(triangles) * double((d - 1) * 4 + 165) + 35.0) / 1024.0 / 1024.0;
}

} // namespace Figures

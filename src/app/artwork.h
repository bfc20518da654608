// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

/// Artwork: the program's pictures, drawn in code so that they stay crisp and consistent:
/// the five dimension diagrams of the "3D Dimensions" group, the brightness and edge button
/// glyphs, the menu icons and the program icon.
namespace Artwork {

/// The five diagram pictures. They lie on top of each other (transparent background) and the
/// visible ones combine into one sketch in section.
enum class Diagram {
    Cube,             ///< Image1: the enclosing cube, with border width and total depth
    ReliefDarkHigh,   ///< Image2: the relief, dark pixels high, width and depth dimensions
    ReliefDarkLow,    ///< Image2a: as Image2, dark pixels low
    EmbossedDarkHigh, ///< Image3: the relief raised above the rim, dark pixels high
    EmbossedDarkLow,  ///< Image3a: as Image3, dark pixels low
};

constexpr int kDiagramWidth = 300;
constexpr int kDiagramHeight = 110;

QPixmap diagram(Diagram which);
/// Brightness-to-Z buttons: a Z arrow beside a tall (darkHigh) or a low dark bar.
QPixmap brightnessButton(bool darkHigh);
/// Edge buttons: a hollow square with a two-pixel black or white frame.
QPixmap edgeButton(bool white);
QIcon openIcon(); ///< "&Open...": a folder
QIcon saveIcon(); ///< "Calculate&Save...": a relief block above a disk
QPixmap programPicture(int size);
QIcon programIcon();

} // namespace Artwork

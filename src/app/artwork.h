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
enum class Diagram
{
    Wuerfel,           ///< Image1: the enclosing cube, with border width and total depth
    ReliefDunkelHoch,  ///< Image2: the relief, dark pixels high, width and depth dimensions
    ReliefDunkelTief,  ///< Image2a: as Image2, dark pixels low
    ErhabenDunkelHoch, ///< Image3: the relief raised above the rim, dark pixels high
    ErhabenDunkelTief, ///< Image3a: as Image3, dark pixels low
};

constexpr int kDiagrammBreite = 300;
constexpr int kDiagrammHoehe = 110;

QPixmap diagramm(Diagram welches);
/// Brightness-to-Z buttons: a Z arrow beside a tall (dunkelHoch) or a low dark bar.
QPixmap helligkeitsKnopf(bool dunkelHoch);
/// Edge buttons: a hollow square with a two-pixel black or white frame.
QPixmap randKnopf(bool weiss);
QIcon oeffnenIcon();   ///< "&Open...": a folder
QIcon speichernIcon(); ///< "Calculate&Save...": a relief block above a disk
QPixmap programmBild(int size);
QIcon programmIcon();

} // namespace Artwork

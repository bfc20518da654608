// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "grayconversion.h"

#include <QString>

/// StatusTexts: every text the program writes into the window at run time (status line,
/// figures, progress, hints), in one place and translatable. Window captions, control hints and
/// menu texts belong to the windows themselves.
namespace StatusTexts {

QString fileLoaded(const QString &path); ///< "File %s loaded"
QString colourImageConverted();          ///< "Color image converted in grayscale"
QString edgeColourChanged();             ///< "Edgecolor changed"
QString imageType(ImageType type);       ///< "Color image", "Black/white", "Grayscale"
/// The type label of 16-bit heights: "Grayscale, 16 bits".
QString sixteenBitGray();
QString preview();                        ///< hint of the empty preview: "Preview"
QString previewGray(const QString &path); ///< "Preview grayscale image" + line break + path
QString progressStart();                  ///< "Computed Records: 0"
/// "Computed records: %d of %d" and "Computed surfaces: %d of %d" on two lines.
QString progress(int rows, int totalRows, long long faces, long long totalFaces);
QString overflow();                        ///< error text of an overflowing figure
QString notAnInteger(const QString &text); ///< error text: a label that holds no number

} // namespace StatusTexts

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The JPEG reader: libjpeg with our own error manager (errors and the warnings that mean a
// damaged file become TalvorinError) and a source manager on the open file.

#include "raster.h"

#include <QString>

class QFile;

/// Reads the open JPEG file into a new working image: gray, RGB/YCbCr, CMYK and YCCK
/// (converted to RGB). Throws TalvorinError naming `path` and the reason.
Bild readJpeg(QFile &file, const QString &path);

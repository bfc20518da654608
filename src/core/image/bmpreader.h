// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows bitmap reader: our own header check and RLE walk, then Qt's decoder.

#include "raster.h"

#include <QString>

class QFile;

/// Reads the open bitmap file into a new working image. Checks the headers (and, for RLE, the
/// whole compressed data) against the file size before any pixel memory is spent. Throws
/// TalvorinError naming `path` and the reason.
Bild readBmp(QFile &file, const QString &path);

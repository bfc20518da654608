// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows bitmap reader: our own header check and RLE walk, then Qt's decoder.

#include "loadoptions.h"
#include "raster.h"

#include <QString>

class QFile;

/// Reads the open bitmap file into a new working image. Checks the headers (and, for RLE, the
/// whole compressed data) against the file size before any pixel memory is spent. Throws
/// TalvorinError naming `path` and the reason. `cancelled` is asked before Qt's decoder runs,
/// after it, and every 64 rows of the copy into the working image (LoadCancelled); Qt decodes
/// in one call that cannot be cancelled.
Bild readBmp(QFile &file, const QString &path, const LoadCancel &cancelled = {});

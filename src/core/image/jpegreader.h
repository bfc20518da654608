// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The JPEG reader: libjpeg with our own error manager (errors and the warnings that mean a
// damaged file become TalvorinError) and a source manager on the open file.

#include "loadoptions.h"

#include <QString>

class QFile;

/// Reads the open JPEG file into a new working image: gray, RGB/YCbCr, CMYK and YCCK
/// (converted to RGB). Throws TalvorinError naming `path` and the reason, LoadCancelled when
/// `cancelled` says so (asked at every scan and every row; it must not throw).
Bild readJpeg(QFile &file, const QString &path, const LoadCancel &cancelled);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The PNG reader: libpng, row by row straight into the working image.

#include "loadoptions.h"

#include <QString>

class QFile;

/// Reads the open PNG file. With options.keepSixteenBits and 16 bits a sample the result holds
/// 16-bit gray levels (colours become the truncated mean of their channels), otherwise an
/// 8-bit working image; transparent parts become white either way. Only IHDR, PLTE, tRNS, IDAT
/// and IEND are decoded; every other chunk is skipped unread. Throws TalvorinError naming
/// `path` and the reason, LoadCancelled when options.cancelled says so (asked at every row; it
/// must not throw).
LoadedImage readPng(QFile &file, const QString &path, const LoadOptions &options);

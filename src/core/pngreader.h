// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The PNG reader.

#include "raster.h"

#include <QString>

class QFile;

/// Reads the open PNG file into a new working image; transparent parts become white.
/// Throws TalvorinError naming `path` and the reason.
Bild readPng(QFile &file, const QString &path);

/// Reads the open PNG file as 16-bit gray levels when it has 16 bits a sample; returns false,
/// touching nothing, when it has fewer. Colours become the truncated mean of their channels,
/// transparent parts white. Throws TalvorinError naming `path` and the reason.
bool readPng16(QFile &file, const QString &path, Bild16 &target);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The image loader reads files by name, so the loader targets write each input to one file in
// a private temporary folder and hand its name to load(). The folder goes away at exit.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace FuzzFile {

/// Creates the temporary folder once (in /dev/shm when it exists, so no disk writes) and
/// returns the path of the input file in it, named with the given extension (".bmp", ".jpg",
/// ".png").
QString path(const char *extension);

/// Replaces the file's contents with the bytes; aborts when that fails (the run would test
/// nothing).
void write(const QString &path, const std::uint8_t *data, std::size_t size);

/// Loads the file with load() (keeping 16 bits when asked). A TalvorinError is the expected
/// outcome for broken input; any other exception, an empty image or one over the limits aborts
/// with a message.
void loadAndCheck(const QString &path, bool keepSixteenBits = false);

} // namespace FuzzFile

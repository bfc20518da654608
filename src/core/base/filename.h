// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File names exactly as the file system knows them.
//
// A Unix file name is a string of bytes; nothing makes it UTF-8. Qt 6 decodes every name (and
// every argument of the command line) as UTF-8 whatever the locale, and turns each byte that is
// not UTF-8 into U+FFFD, so "caf\xE8.png" and "caf\xE9.png" both become "caf\uFFFD.png", a name
// no file has. Here the bytes that are not UTF-8 are kept instead: each becomes one of the 128
// code units U+DC80 to U+DCFF (a lone low surrogate, which no text holds; Python's
// "surrogateescape"), and bytes() gives exactly the bytes back. Valid UTF-8 decodes as Qt decodes
// it, so for every ordinary name nothing changes. Every name that reaches the file system, and
// every name in a message, goes through bytes(); never through QFile::encodeName or QFileInfo,
// which would turn the kept bytes into other ones.
//
// On Windows names are UTF-16 and Qt's own conversions are exact: these functions are Qt's.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace FileName {

/// The name of the file system's bytes `bytes`: UTF-8 where they are UTF-8, each other byte
/// kept as U+DC80 + (byte - 0x80). Never loses a byte: bytes(fromBytes(b)) == b for every b.
QString fromBytes(QByteArrayView bytes);

/// The bytes of `name` for the file system, or nothing when no bytes give exactly this name
/// back: a NUL, a lone surrogate that is not a kept byte, or kept bytes that would read as a
/// UTF-8 character (a name fromBytes never makes). Such a name is refused, never changed.
std::optional<QByteArray> toBytes(const QString &name);

/// As toBytes, for names that are known to be representable or only shown: a name toBytes
/// refuses gives its UTF-8 with U+FFFD for what cannot be represented.
QByteArray bytes(const QString &name);
/// bytes() as a std::string, for the messages of TalvorinError and the headers of files.
std::string text(const QString &name);

/// The command line's arguments, each decoded with fromBytes (on Windows Qt's, which are exact).
QStringList arguments(int argc, char **argv);

/// `name` as an absolute path: a relative name is put after the current folder (read with
/// getcwd, decoded with fromBytes), "." and ".." are resolved as text, as QDir::cleanPath does.
/// Unlike QFileInfo::absoluteFilePath it keeps every byte.
QString absolute(const QString &name);

/// Why `name` cannot be given to the file system, for "Cannot ... \"<name>\": <reason>.".
std::string unrepresentableReason();

} // namespace FileName

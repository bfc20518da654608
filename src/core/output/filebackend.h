// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The inside of OutputFile: how its bytes reach a temporary file and how that file takes the
// target's place. The portable back end (outputfile.cpp) works wherever Qt does; the Linux back
// end (directfile.cpp, built with TALVORIN_DIRECT_IO) writes large blocks from a background
// thread with direct I/O and creates the file without a name until it is complete.

#include "byteoutput.h"

#include <QString>

#include <functional>
#include <memory>

/// The checked target of a save.
struct SaveTarget
{
    QString named;  ///< as the user named it (for messages)
    QString path;   ///< absolute path of the file that is replaced (a link's file for a link)
    QString folder; ///< absolute path of its folder
    bool exists = false;
};

class FileBackEnd
{
public:
    virtual ~FileBackEnd() = default;
    virtual void writeAt(std::uint64_t position, const char *data, std::size_t size) = 0;
    /// As Output::handOver; the default writes at once.
    virtual Buffer handOver(std::uint64_t blockStart, Buffer block, std::size_t from, std::size_t to)
    {
        writeAt(blockStart + from, block.data() + from, to - from);
        return block;
    }
    virtual void waitForWrites() {}
    /// Makes the complete file durable: flushes it to the disk. The target is still untouched.
    virtual void sync() = 0;
    /// Puts the synced file in place of the target in one step (a rename or a link), after
    /// which the save is committed, and flushes the folder.
    virtual void publish() = 0;
    /// Called about every 50 ms while the back end waits for the disk. It may throw (a cancel),
    /// which abandons the wait and the file.
    virtual void setWaitHook(std::function<void()>) {}
};

/// Throws "Cannot save "<named>": <what> (<reason>)." with the reason from errno `err` (a full
/// disk or a file-size limit is "the disk is full"), or without a reason when err is 0.
[[noreturn]] void throwSaveError(const QString &named, const char *what, int err);

/// Flushes a folder's entries to disk after a rename in it (POSIX; elsewhere nothing to do).
/// Errors are ignored: the file is already in place, and some file systems cannot sync folders.
void syncFolder(const QString &folder);

/// A path in `folder` with a short random name (".tv" and six random letters and digits), so
/// that every legal target name leaves room for it. Callers create it exclusively and draw
/// again when it is taken.
QString shortTempPath(const QString &folder);

std::unique_ptr<FileBackEnd> openPortableFile(const SaveTarget &target);
#ifdef TALVORIN_DIRECT_IO
std::unique_ptr<FileBackEnd> openDirectFile(const SaveTarget &target);
#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "byteoutput.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class FileBackEnd;

/// Thrown by OutputFile when the save is no longer wanted (setStillWanted): the caller abandons
/// the save as after an error, and the file's destructor removes the temporary file.
class SaveCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "the save was cancelled"; }
};

/// A file that replaces its target only when complete. The bytes go to a temporary file in the
/// target's folder; commitFile() flushes it to disk, puts it in place of the target and flushes
/// the folder. Destroyed without commitFile() (cancel, error), it removes the temporary file and
/// the target stays as it was.
///
/// The portable back end writes through Qt into a file with a short random name beside the
/// target and renames it over the target. Linux builds (TALVORIN_DIRECT_IO) use directfile.cpp
/// instead: a file without a name until it is complete, large blocks written by a background
/// thread with direct I/O.
class OutputFile : public Output
{
public:
    enum class BackEnd {
        BuildDefault, ///< the Linux back end where it is built, else the portable one
        Portable,
    };

    /// Checks the target and creates the temporary file. Throws TalvorinError when the target
    /// is a folder, a device or a pipe, a link that leads to no file, a file we may not write
    /// (like cp), or its folder does not exist or cannot be written. A target that is a symbolic
    /// link is saved into the file the link points to; the link stays.
    explicit OutputFile(const QString &target, BackEnd backEnd = BackEnd::BuildDefault);
    ~OutputFile() override;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void writeAt(std::uint64_t position, const char *data, std::size_t size) override;
    Buffer handOver(std::uint64_t blockStart, Buffer block, std::size_t from, std::size_t to) override;
    void drain() override;
    /// Makes the file durable and puts it in place of the target. Throws TalvorinError, or
    /// SaveCancelled when the save is no longer wanted before the rename (the old target stays).
    /// The rename is one step: once it is done, the file is committed whatever comes after.
    void commitFile();

    /// Asked whether the save is still wanted: before every block goes to the file, about every
    /// 50 ms while the program waits for the disk (so that a window can keep processing its
    /// events during long writes), and in commitFile() after the last write and once more after
    /// the sync, just before the rename. When it returns false the call throws SaveCancelled.
    /// The test points of savepoints.h are reached on the way ("first-write", "sync",
    /// "before-rename", "after-rename").
    void setStillWanted(std::function<bool()> stillWanted);

    /// The folder the file is written in: the target's, or for a symbolic link the folder of
    /// the file the link leads to. A writer's own scratch files belong there (same disk, same
    /// rights).
    QString folder() const { return m_folder; }

private:
    void checkWanted() const;
    void beforeWrite();

    std::unique_ptr<FileBackEnd> m_backEnd;
    QString m_folder;
    std::function<bool()> m_stillWanted;
    bool m_written = false;
};

/// Throws TalvorinError when `target` names the file `source` (the same file, also through links
/// or another name): saving would destroy the image being converted. Nothing is thrown when
/// either does not exist.
void checkNotSameFile(const QString &target, const QString &source);

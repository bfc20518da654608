// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "byteoutput.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class FileBackEnd;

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
    /// Makes the file durable and puts it in place of the target. Throws TalvorinError.
    void commitFile();

    /// Called about every 50 ms while the program waits for the disk, so that a window can
    /// keep processing its events during long writes.
    void setWaitHook(std::function<void()> hook);

private:
    std::unique_ptr<FileBackEnd> m_backEnd;
};

/// Throws TalvorinError when `target` names the file `source` (the same file, also through links
/// or another name): saving would destroy the image being converted. Nothing is thrown when
/// either does not exist.
void checkNotSameFile(const QString &target, const QString &source);

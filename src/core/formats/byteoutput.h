// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the writers' bytes go: an Output (a file being written, or memory in tests), filled
// through an OutputStream in large blocks aligned to the disk's blocks. The file that replaces
// its target only when complete (outputfile.h) is one such Output.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// A block of output bytes in memory aligned to the disk's block size. Index i of a block
/// stands for the file position blockStart + i, with blockStart a multiple of kAlignment, so
/// whole disk blocks can go to the disk straight from this memory.
class Buffer
{
public:
    static constexpr std::size_t kAlignment = 4096;
    /// A file position rounded down or up to a disk-block boundary.
    static constexpr std::uint64_t alignDown(std::uint64_t v) { return v & ~std::uint64_t(kAlignment - 1); }
    static constexpr std::uint64_t alignUp(std::uint64_t v) { return alignDown(v + kAlignment - 1); }

    Buffer() = default;
    explicit Buffer(std::size_t capacity);
    char *data() const { return m_data.get(); }
    std::size_t capacity() const { return m_capacity; }
    explicit operator bool() const { return bool(m_data); }

private:
    struct Free
    {
        void operator()(char *p) const;
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_capacity = 0;
};

/// Where a writer's bytes go: a file being written, or memory in tests. Writes name their
/// position, so one writer may fill two sections of a file at once (IGES: Directory and
/// Parameter lines).
class Output
{
public:
    virtual ~Output() = default;
    /// Writes the bytes at the given position now. Throws TalvorinError on a write error.
    virtual void writeAt(std::uint64_t position, const char *data, std::size_t size) = 0;
    /// Takes a filled block: its bytes [from, to) belong at blockStart + from in the file. Returns an
    /// empty block of the same size to go on with. The default writes at once and returns the same
    /// block; a file may write in the background (errors then surface in a later call).
    virtual Buffer handOver(std::uint64_t blockStart, Buffer block, std::size_t from, std::size_t to);
    /// Waits until everything handed over is written. Throws the first write error.
    virtual void drain() {}
};

/// Collects everything in a string; for tests and small outputs.
class MemoryOutput : public Output
{
public:
    void writeAt(std::uint64_t position, const char *data, std::size_t size) override;
    const std::string &text() const { return m_text; }

private:
    std::string m_text;
};

/// A buffered sequential stream into an Output, starting at a given position. Text is
/// collected in large blocks that are handed on whole; blocks end on disk-block boundaries.
class OutputStream
{
public:
    static constexpr std::size_t kBlock = std::size_t(2) << 20;

    OutputStream(Output &output, std::uint64_t start, std::size_t blockSize = kBlock);

    /// Room for at least n more bytes (n well below the block size); returns where to write
    /// them. Follow with commit().
    char *reserve(std::size_t n)
    {
        if (m_block.capacity() - m_used < n)
            advance(n);
        return m_block.data() + m_used;
    }
    void commit(char *end) { m_used = std::size_t(end - m_block.data()); }

    void write(std::string_view text);

    /// Hands all collected bytes to the output and waits until they are written.
    void flush();
    /// The file position of the next byte.
    std::uint64_t position() const { return m_blockStart + m_used; }

private:
    void advance(std::size_t n);

    Output &m_output;
    Buffer m_block;
    std::uint64_t m_blockStart; // file position of block index 0 (aligned)
    std::size_t m_begin;        // first index holding bytes of this stream
    std::size_t m_used;         // end of the bytes collected so far
};

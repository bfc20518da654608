// SPDX-License-Identifier: GPL-3.0-or-later
#include "byteoutput.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace {

// Collects a writer's bytes in aligned blocks and passes them to an Output by file position.
// OutputStream fills one block; when room runs out, advance() hands over the part up to the last
// 4096-byte boundary and carries the remainder into the block it gets back. The last bytes leave
// only through flush().
constexpr std::uint64_t kA = Buffer::kAlignment;
constexpr auto downward = &Buffer::alignDown;
constexpr auto upward = &Buffer::alignUp;

} // namespace

Buffer::Buffer(std::size_t capacity) : m_capacity(capacity)
{
    m_data.reset(static_cast<char *>(::operator new(upward(capacity), std::align_val_t(kAlignment))));
}

// Memory from the aligned operator new must be released with the same alignment.
void Buffer::Free::operator()(char *p) const
{
    ::operator delete(p, std::align_val_t(kAlignment));
}

Buffer Output::handOver(std::uint64_t blockStart, Buffer block, std::size_t from, std::size_t to)
{
    writeAt(blockStart + from, block.data() + from, to - from);
    return block;
}

void MemoryOutput::writeAt(std::uint64_t position, const char *data, std::size_t size)
{
    // Grows only, so a write at a lower position overwrites in place; 3 bytes at position 10 of an
    // empty text leave ten zero bytes before them.
    if (m_text.size() < position + size)
        m_text.resize(position + size, '\0');
    std::memcpy(m_text.data() + position, data, size);
}

// With start 5000 the block stands for position 4096 and filling begins at index 904; the indices
// below are never handed over.
OutputStream::OutputStream(Output &output, std::uint64_t start, std::size_t blockSize)
    : m_output(output), m_block(upward(blockSize)), m_blockStart(downward(start)),
      m_begin(std::size_t(start - downward(start))), m_used(m_begin)
{
}

void OutputStream::write(std::string_view text)
{
    std::size_t rest = text.size();
    const char *p = text.data();
    while (rest > 0) {
        // Half a block at most leaves room for the rest that advance() moves to the front.
        const std::size_t chunk = std::min(rest, m_block.capacity() / 2);
        char *out = reserve(chunk);
        std::memcpy(out, p, chunk);
        m_used += chunk;
        p += chunk;
        rest -= chunk;
    }
}

void OutputStream::advance(std::size_t n)
{
    // Hand on everything up to the last disk-block boundary; the few bytes after it move to the
    // front of the next block, so every block after the first starts on a boundary.
    const std::size_t cut = std::size_t(downward(m_used));
    assert(cut > m_begin && n + (m_used - cut) <= m_block.capacity());
    (void)n;
    // Saved before the handover, since the block that comes back may be other memory.
    char rest[kA];
    const std::size_t restLen = m_used - cut;
    std::memcpy(rest, m_block.data() + cut, restLen);
    m_block = m_output.handOver(m_blockStart, std::move(m_block), m_begin, cut);
    std::memcpy(m_block.data(), rest, restLen);
    m_blockStart += cut;
    m_begin = 0;
    m_used = restLen;
}

void OutputStream::flush()
{
    if (m_used > m_begin)
        m_block = m_output.handOver(m_blockStart, std::move(m_block), m_begin, m_used);
    m_output.drain();
    // position() stays the same: 5000 used bytes become 4096 more in m_blockStart and 904 in
    // m_used. Setting m_begin to 904 too keeps written bytes from going out twice.
    m_blockStart += downward(m_used);
    m_used = m_begin = std::size_t(m_used - downward(m_used));
}

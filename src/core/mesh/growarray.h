// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// ThreadSanitizer does not follow mremap, and takes a block remapped to where another thread
// maps one later for a race: its builds use realloc.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define TALVORIN_MAPPED_ARRAYS 1
#include <sys/mman.h>
#endif

// A growing array of plain values whose growth costs neither a copy nor a second block: on Linux
// its pages are mapped and remapped, so the whole capacity is reserved address space and only
// the pages written become memory. A std::vector that doubles holds the old and the new block
// at once, and the kernel clears every page of each, which on a dense mesh was a sixth of the
// time and half the peak. Elsewhere it falls back to realloc.
template <class T> class GrowArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowArray() = default;
    GrowArray(const GrowArray &other) { *this = other; }
    GrowArray(GrowArray &&other) noexcept { take(other); }
    GrowArray &operator=(const GrowArray &other)
    {
        if (this != &other) {
            m_size = 0;
            if (other.m_size)
                std::memcpy(append(other.m_size), other.m_data, other.m_size * sizeof(T));
        }
        return *this;
    }
    GrowArray &operator=(GrowArray &&other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~GrowArray() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_size; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_size; }

    void push_back(const T &v)
    {
        if (m_size == m_capacity)
            grow(m_size + 1);
        m_data[m_size++] = v;
    }
    void pop_back() { --m_size; }
    /// Makes room for n more values and returns where they go.
    T *append(std::size_t n)
    {
        if (m_size + n > m_capacity)
            grow(m_size + n);
        T *at = m_data + m_size;
        m_size += n;
        return at;
    }
    /// Keeps the first n values and gives the pages past them back.
    void shrink(std::size_t n)
    {
        m_size = std::min(m_size, n);
#ifdef TALVORIN_MAPPED_ARRAYS
        const std::size_t page = 4096;
        const std::size_t keep = std::max(page, (m_size * sizeof(T) + page - 1) / page * page);
        if (m_data && keep < m_bytes) {
            munmap(reinterpret_cast<char *>(m_data) + keep, m_bytes - keep);
            m_bytes = keep;
            m_capacity = keep / sizeof(T);
        }
#endif
    }
    void release()
    {
        if (!m_data)
            return;
#ifdef TALVORIN_MAPPED_ARRAYS
        munmap(m_data, m_bytes);
#else
        std::free(m_data);
#endif
        m_data = nullptr;
        m_size = m_capacity = m_bytes = 0;
    }

private:
    void take(GrowArray &other)
    {
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        m_bytes = other.m_bytes;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = other.m_bytes = 0;
    }
    void grow(std::size_t needed)
    {
        // small arrays grow by doubling; past that, by half, since only written pages count
        std::size_t capacity = std::max<std::size_t>({needed, 4096 / sizeof(T), m_capacity + m_capacity / 2});
#ifdef TALVORIN_MAPPED_ARRAYS
        const std::size_t page = 4096;
        std::size_t bytes = (capacity * sizeof(T) + page - 1) / page * page;
        capacity = bytes / sizeof(T);
        void *p = m_data ? mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE)
                         : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_bytes = bytes;
#else
        void *p = std::realloc(m_data, capacity * sizeof(T));
        if (!p)
            throw std::bad_alloc();
#endif
        m_data = static_cast<T *>(p);
        m_capacity = capacity;
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_bytes = 0;
};

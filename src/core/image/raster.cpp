// SPDX-License-Identifier: GPL-3.0-or-later
#include "raster.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// From this size on a raster gets huge pages: a 2048 x 2048 image and larger.
constexpr std::size_t kHugeFrom = std::size_t(16) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

} // namespace

void *allocateRasterMemory(std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugeFrom) {
        void *memory = nullptr;
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (::posix_memalign(&memory, kHugePage, rounded) != 0)
            throw std::bad_alloc();
        ::madvise(memory, rounded, MADV_HUGEPAGE); // a hint: without huge pages, ordinary ones
        return memory;
    }
#endif
    return ::operator new(bytes);
}

void freeRasterMemory(void *memory, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugeFrom) {
        std::free(memory);
        return;
    }
#endif
    (void)bytes;
    ::operator delete(memory);
}

// Explicit instances of the two rasters the program uses.
template class Raster<TColor>;
template class Raster<std::uint16_t>;

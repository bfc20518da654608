// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the image loader on the bytes of a file named .png (libpng with our error
// handlers, chunk filter and row-by-row copy; interlaced files scattered pass by pass). Inputs
// of odd length are loaded keeping 16 bits, even ones as 8-bit working images. Finds crashes,
// memory errors, undefined behaviour, leaks, huge allocations and exceptions other than
// TalvorinError.
#include "fuzzfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = FuzzFile::path(".png");
    FuzzFile::write(path, data, size);
    FuzzFile::loadAndCheck(path, size % 2 == 1);
    return 0;
}

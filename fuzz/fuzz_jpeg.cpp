// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the image loader on the bytes of a file named .jpg (libjpeg with our error
// manager and source). Finds crashes, memory errors, undefined behaviour, leaks, huge
// allocations and exceptions other than TalvorinError.
#include "fuzzfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = FuzzFile::path(".jpg");
    FuzzFile::write(path, data, size);
    FuzzFile::loadAndCheck(path);
    return 0;
}

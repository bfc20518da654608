// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the image loader on the bytes of a file named .bmp. Finds crashes, memory
// errors, undefined behaviour, leaks, huge allocations and exceptions other than TalvorinError.
#include "fuzzfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString pfad = FuzzDatei::pfad(".bmp");
    FuzzDatei::schreiben(pfad, data, size);
    FuzzDatei::laden(pfad);
    return 0;
}

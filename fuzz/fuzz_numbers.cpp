// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: differential test of the number formatting. NumberFormat::fixedPoint and
// NumberFormat::exponent must give exactly the text of the slow exact reference (full decimal
// expansion of the double, rounded by hand) for every digit count 0-9. The input layout is in
// tests/core/numberinput.h.
#include "numberformat.h"
#include "numberinput.h"
#include "numberreference.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(const char *name, double v, int n, const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "NumberFormat::%s(%.17g [%a], %d) = \"%s\", exact reference \"%s\"\n", name, v, v, n,
                 actual.c_str(), expected.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const NumberInput::Case f = NumberInput::read(data, size);
    if (!std::isfinite(f.value))
        return 0;
    char buf[NumberFormat::kMaxLength];
    const std::string fixedPoint(buf, NumberFormat::fixedPoint(buf, f.value, f.digits));
    check("fixedPoint", f.value, f.digits, fixedPoint, NumberReference::fixedPoint(f.value, f.digits));
    const std::string expo(buf, NumberFormat::exponent(buf, f.value, f.digits));
    check("exponent", f.value, f.digits, expo, NumberReference::exponent(f.value, f.digits));
    return 0;
}

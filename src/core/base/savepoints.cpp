// SPDX-License-Identifier: GPL-3.0-or-later
#include "savepoints.h"

namespace {

// One hook for the whole process, created empty on first use; setHook replaces it, reach calls it.
SavePoints::Hook &hook()
{
    static SavePoints::Hook h;
    return h;
}

} // namespace

void SavePoints::setHook(Hook h)
{
    hook() = std::move(h);
}

void SavePoints::reach(std::string_view point)
{
    if (const Hook &h = hook())
        h(point);
}

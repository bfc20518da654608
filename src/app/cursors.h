// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCursor>

/// The preview window's own mouse cursors: 32 x 32 monochrome, hotspot at the top-left corner,
/// where each has a small arrow tip; the symbol of the action sits below right of it.
namespace Cursors {

QCursor rotate();    ///< "DREHEN" (rotate): arrow tip and a circular arrow
QCursor magnifier(); ///< "LUPE" (magnifier): arrow tip and a magnifying glass

} // namespace Cursors

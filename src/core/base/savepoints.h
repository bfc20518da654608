// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Named points of a save, where tests act at exactly the moment they mean: raise a signal or
// press Abort between two steps of the commit, which a test racing a timer could only hope to
// hit. Production code calls reach() and nothing happens unless a test has set a hook.

#include <functional>
#include <string_view>

namespace SavePoints {

/// The points, in the order a save reaches them:
///   "first-write"   the first bytes are about to go to the output file (OutputFile)
///   "3mf-splice"    the 3MF writer has its last triangle and is about to splice the triangles in
///   "sync"          the last byte is written; the file is about to be flushed to the disk
///   "before-rename" flushed; the file is about to take the target's place: the last moment
///                   a cancel abandons the file
///   "after-rename"  the file has replaced the target; the save is committed
using Hook = std::function<void(std::string_view point)>;

/// Sets the hook every later save calls at each point (empty: none). For tests; set it while no
/// save runs.
void setHook(Hook hook);

/// Calls the hook, if one is set, with the point's name.
void reach(std::string_view point);

} // namespace SavePoints

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QRect>

#include <optional>

class QWidget;

/// The frame a window manager has drawn around the top-level window `w`, as the widths of its
/// four sides. On X11 they come from the manager's own announcement on the window
/// (_NET_FRAME_EXTENTS): Qt may have measured the frame before the manager finished it and
/// keep that. Nothing while the manager has not framed the window (or there is none); on
/// other platforms Qt's frame geometry.
std::optional<QMargins> windowFrame(const QWidget *w);

/// The window's placement on screen with its frame: what the settings store and restore
/// (Qt's frame geometry where the manager announces no frame).
QRect outerGeometry(const QWidget *w);

/// True on X11, where frames come late and from another program.
bool framesComeFromAWindowManager();

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowframe.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Finds the widths of a window's frame: on X11 from the window's _NET_FRAME_EXTENTS property,
// elsewhere from the difference between Qt's frame and client rectangles. A null connection from
// x11Connection() is what selects the second way. outerGeometry() adds the widths to the client
// rectangle, or takes Qt's frame rectangle when there are none.
xcb_connection_t *x11Connection()
{
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->connection();
    return nullptr;
}

} // namespace

bool framesComeFromAWindowManager()
{
    return x11Connection() != nullptr;
}

std::optional<QMargins> windowFrame(const QWidget *w)
{
    xcb_connection_t *c = x11Connection();
    if (!c) {
        const QRect f = w->frameGeometry();
        const QRect g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                        f.bottom() - g.bottom());
    }
    if (!w->windowHandle() || !w->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    static const char kName[] = "_NET_FRAME_EXTENTS";
    // The 1 asks for the atom only if it exists already, so an unknown name gives XCB_ATOM_NONE
    // instead of being created.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(kName)), kName), nullptr);
    if (!atom)
        return std::nullopt;
    const xcb_atom_t name = atom->atom;
    std::free(atom);
    if (name == XCB_ATOM_NONE)
        return std::nullopt; // no manager has ever announced a frame on this display
    xcb_get_property_reply_t *p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w->windowHandle()->winId()), name, XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    std::optional<QMargins> result;
    // Four 32-bit values make 16 bytes; a property that is absent or of another shape leaves the
    // result empty.
    if (p && p->format == 32 && xcb_get_property_value_length(p) == 16) {
        // QMargins takes left, top, right, bottom, hence the order 0, 2, 1, 3 below.
        const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(p));
        // Left, right, top, bottom.
        result = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    std::free(p);
    return result;
}

QRect outerGeometry(const QWidget *w)
{
    // A manager that announces no frame leaves Qt's own measure.
    const std::optional<QMargins> frame = windowFrame(w);
    return frame ? w->geometry().marginsAdded(*frame) : w->frameGeometry();
}

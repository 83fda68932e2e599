/*
 * Writes the _MOTIF_WM_HINTS property on an X11 window so that the window manager offers moving
 * and closing, and resizing only when the window's minimum and maximum sizes differ. The atom is
 * interned with a blocking round trip. The property is written in 32-bit format, and the
 * connection is flushed so the request leaves at once.
 */
#include "platform/DialogDecorations.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kestrum::platform {

namespace {

// The Motif window manager hints, as window managers read _MOTIF_WM_HINTS.
constexpr std::uint32_t hintsFunctions = 1U << 0;
constexpr std::uint32_t hintsDecorations = 1U << 1;
constexpr std::uint32_t functionResize = 1U << 1;
constexpr std::uint32_t functionMove = 1U << 2;
constexpr std::uint32_t functionClose = 1U << 5;
constexpr std::uint32_t decorationBorder = 1U << 1;
constexpr std::uint32_t decorationResizeHandle = 1U << 2;
constexpr std::uint32_t decorationTitle = 1U << 3;
constexpr std::uint32_t decorationMenu = 1U << 4;

// Interns the atom, creating it if it is missing, and waits for the reply; answers XCB_ATOM_NONE
// when no reply comes. xcb allocates the reply, so it is released with free.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace

void offerCloseOnly(QWindow& window) {
    // Other platforms may answer for X11 too, without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Needs an X11 connection, the xcb platform and a window whose platform window already exists.
    if (!connection || QGuiApplication::platformName() != u"xcb" || !window.handle())
        return;
    const xcb_atom_t hints = atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    const bool resizable = window.minimumSize() != window.maximumSize();
    // The five words are flags, functions, decorations, input mode and status. Only the first
    // three are set, and the flags word marks functions and decorations as present.
    const std::array<std::uint32_t, 5> values{
        hintsFunctions | hintsDecorations,
        functionMove | functionClose | (resizable ? functionResize : 0U),
        decorationBorder | decorationTitle | decorationMenu | (resizable ? decorationResizeHandle : 0U),
        0U,
        0U,
    };
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), hints,
                        hints, 32, static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(connection);
}

} // namespace kestrum::platform

#pragma once

#include <QByteArray>

#include <optional>

namespace app {

// The windowing platform to ask Qt for before it starts. A Wayland client cannot place its own
// top-level windows, so the popup's corner, the mini bar's place and dragging the frameless
// window would break there: in a Wayland session with XWayland at hand the program runs through
// it (xcb). A platform the user chose (QT_QPA_PLATFORM) is always kept. None: Qt's own choice.
std::optional<QByteArray> platformOverride(const QByteArray& chosen, const QByteArray& waylandDisplay,
                                           const QByteArray& x11Display, const QByteArray& sessionType);

} // namespace app

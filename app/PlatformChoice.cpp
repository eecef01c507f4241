/*
 * Decides whether to make Qt use xcb, which happens only when the user chose no platform and X is
 * reachable from a Wayland session.
 */
#include "app/PlatformChoice.h"

namespace app {

std::optional<QByteArray> platformOverride(const QByteArray& chosen, const QByteArray& waylandDisplay,
                                           const QByteArray& x11Display, const QByteArray& sessionType) {
    if (!chosen.isEmpty())
        return std::nullopt;
    // Either sign marks a Wayland session; for example, an empty chosen value with sessionType
    // "wayland" and x11Display ":0" gives "xcb".
    const bool wayland = !waylandDisplay.isEmpty() || sessionType == "wayland";
    if (wayland && !x11Display.isEmpty())
        return QByteArray("xcb");
    return std::nullopt;
}

} // namespace app

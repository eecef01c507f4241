#pragma once

#include <QString>

#include <functional>

namespace toolkit {

// The desktop's file manager, reached through the freedesktop interface
// org.freedesktop.FileManager1 on the session bus. Calls return at once; `fallback` runs on
// the calling (GUI) thread later when no file manager took the call (no session bus, no
// service, or an error reply).
class FileManager {
public:
    // Shows the folder of `path` with the item selected.
    static void showItem(const QString& path, std::function<void()> fallback);
    // Shows the file manager's properties window of `path`.
    static void showItemProperties(const QString& path, std::function<void()> fallback);
};

} // namespace toolkit

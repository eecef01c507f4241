#pragma once

#include "log/OperationKind.h"

#include <cstdint>
#include <functional>
#include <string>

namespace eventlog {

// Where a logged operation is announced besides the log: the corner popup and the mini bar.
// Each is called on the worker that logged the operation and returns at once: it changes a
// guarded state that the window picks up on the GUI thread.
struct Announcements {
    // The operation's kind, the path it names, and the event count after it was logged.
    using Announce = std::function<void(OperationKind kind, const std::string& path, std::int32_t total)>;
    Announce popup;
    Announce miniBar;
};

} // namespace eventlog

#pragma once

#include "platform/ProcessEvents.h"

#include <memory>
#include <string>

namespace platform {

// The netlink process connector (needs CAP_NET_ADMIN); null where it cannot be heard.
std::unique_ptr<ProcessEvents> openProcessConnector();
// fanotify notices of programs executed from the folders of the tree at `folder`, which need
// no privilege; null where fanotify cannot give them for every folder of the tree.
std::unique_ptr<ProcessEvents> openExecNotices(const std::string& folder);

} // namespace platform

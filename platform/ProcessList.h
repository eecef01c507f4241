#pragma once

#include <string>
#include <vector>

namespace platform {

// The ids of all processes now running (threads are not processes here), from one read of
// the process directory; false when it cannot be read. `ids` is reused, so a poll allocates
// nothing once it has grown.
bool listProcessIds(std::vector<int>& ids);

// The program file process `pid` runs; "" when it is gone, not readable, or a kernel thread.
std::string executableOfPid(int pid);

} // namespace platform

#pragma once

#include "platform/ProcessEvents.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A source of process notices read from one descriptor, with an eventfd that ends its waits:
// the wait, the wake and the hand-over of the ids read, as every source has them. Takes over
// both descriptors.
class NoticeSource : public ProcessEvents {
public:
    NoticeSource(int fd, int wakeFd) : m_fd(fd), m_wakeFd(wakeFd) {}
    ~NoticeSource() override;
    bool wait(std::chrono::milliseconds timeout) final;
    void wake() final;
    bool takeExecs(std::vector<int>& pids) final;

protected:
    // Reads the notices queued on the descriptor into `m_execs` and `m_lost`; true when one of
    // them calls for a look.
    virtual bool drain() = 0;

    const int m_fd;
    std::vector<int> m_execs;
    bool m_lost = false;

private:
    const int m_wakeFd;
};

// The netlink process connector (needs CAP_NET_ADMIN); null where it cannot be heard.
std::unique_ptr<ProcessEvents> openProcessConnector();
// fanotify notices of programs executed from the folders of the tree at `folder`, which need
// no privilege; null where fanotify cannot give them for every folder of the tree.
std::unique_ptr<ProcessEvents> openExecNotices(const std::string& folder);

} // namespace platform

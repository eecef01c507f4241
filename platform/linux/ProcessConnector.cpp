#include "platform/linux/ProcessEventSources.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// The netlink process connector: the kernel multicasts fork, exec and exit notices to
// listeners with CAP_NET_ADMIN.
class ProcessConnector final : public NoticeSource {
public:
    ProcessConnector(int socket, int wakeFd) : NoticeSource(socket, wakeFd) {}

private:
    // Bounds what is kept between two takes; beyond it the ids count as lost.
    static constexpr std::size_t kMaxExecs = 4096;

    // True when a fork or exec notice came, or notices were lost.
    bool drain() override {
        alignas(nlmsghdr) char buffer[8192];
        bool relevant = false;
        for (;;) {
            const ssize_t received = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (received < 0) {
                if (errno == EINTR)
                    continue;
                // The kernel says once that its queue overflowed; what follows is still read.
                if (errno == ENOBUFS) {
                    m_lost = relevant = true;
                    continue;
                }
                return relevant;
            }
            auto left = static_cast<unsigned>(received);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                const auto* message = static_cast<const cn_msg*>(NLMSG_DATA(h));
                if (message->len < sizeof(proc_event))
                    continue;
                // The event follows the connector header unaligned: copy out the fields read.
                decltype(proc_event::what) what{};
                std::memcpy(&what, message->data + offsetof(proc_event, what), sizeof what);
                relevant |= what == proc_event::PROC_EVENT_FORK || what == proc_event::PROC_EVENT_EXEC;
                if (what == proc_event::PROC_EVENT_EXEC)
                    noteExec(message);
            }
        }
    }

    // The process, not the thread: a thread that execs becomes its process's only thread.
    void noteExec(const cn_msg* message) {
        __kernel_pid_t tgid = 0;
        std::memcpy(&tgid, message->data + offsetof(proc_event, event_data.exec.process_tgid), sizeof tgid);
        if (m_execs.size() < kMaxExecs)
            m_execs.push_back(tgid);
        else
            m_lost = true;
    }

};

} // namespace

std::unique_ptr<ProcessEvents> openProcessConnector() {
    const int s = socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_CONNECTOR);
    if (s < 0)
        return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return nullptr;
    }
    // The listen request: a netlink header, a connector header, then the operation.
    alignas(nlmsghdr) char listen[NLMSG_SPACE(sizeof(cn_msg) + sizeof(proc_cn_mcast_op))] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(listen);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
    header->nlmsg_type = NLMSG_DONE;
    header->nlmsg_pid = static_cast<__u32>(getpid());
    auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
    message->id.idx = CN_IDX_PROC;
    message->id.val = CN_VAL_PROC;
    message->len = sizeof(proc_cn_mcast_op);
    const proc_cn_mcast_op op = PROC_CN_MCAST_LISTEN;
    std::memcpy(message->data, &op, sizeof op);
    if (send(s, listen, header->nlmsg_len, 0) != static_cast<ssize_t>(header->nlmsg_len)) {
        close(s);
        return nullptr;
    }
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        close(s);
        return nullptr;
    }
    return std::make_unique<ProcessConnector>(s, wakeFd);
}

std::unique_ptr<ProcessEvents> ProcessEvents::open(const std::string& folder) {
    if (auto connector = openProcessConnector())
        return connector;
    return openExecNotices(folder);
}

} // namespace platform

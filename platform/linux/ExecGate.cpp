/*
 * Gates execs on Linux through fanotify permission events. open() makes a PermissionResponder with
 * an unbounded queue, marks the whole filesystem under the folder for exec permission, and only
 * then starts a FanotifyExecGate on it. For each event, the responder's thread runs the lambda: it
 * builds an Exec from the event's descriptor and maps the judge's Verdict to the responder's
 * Answer. Verdicts given Later come back through answer(), and openProgram() reads the program
 * through a duplicate of that same descriptor.
 */
#include "platform/ExecGate.h"

#include "platform/linux/PermissionResponder.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

class FanotifyExecGate final : public ExecGate {
public:
    explicit FanotifyExecGate(std::unique_ptr<PermissionResponder> responder)
        : m_responder(std::move(responder)) {}

    void start(std::chrono::milliseconds deadline, Judge judge) {
        const pid_t self = ::getpid();
        m_responder->start(
            [self, judge = std::move(judge)](const PermissionResponder::Event& event) {
                // This program's own execs never wait on the thread that answers them.
                if (event.pid == self)
                    return PermissionResponder::Answer::Allow;
                Exec exec;
                exec.id = event.id;
                exec.pid = event.pid;
                exec.fd = event.fd;
                exec.program = programName(event.fd);
                struct stat st {};
                // Without a name or stat, the judge is never asked and the exec goes through.
                if (exec.program.empty() || ::fstat(event.fd, &st) != 0)
                    return PermissionResponder::Answer::Allow;
                // Times become nanoseconds: seconds times one billion plus the nanosecond part, so
                // 2 s and 500 ns give 2'000'000'500.
                exec.stamp = FileStamp{st.st_dev, st.st_ino, st.st_size,
                                       st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                                       st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
                switch (judge(exec)) {
                case Verdict::Deny:
                    return PermissionResponder::Answer::Deny;
                case Verdict::Later:
                    return PermissionResponder::Answer::Later;
                case Verdict::Allow:
                    break;
                }
                // Reached for Verdict::Allow, the one case that breaks out of the switch.
                return PermissionResponder::Answer::Allow;
            },
            deadline);
    }

    bool answer(std::uint64_t id, bool allow) override { return m_responder->answer(id, allow); }
    int group() const { return m_responder->group(); }

private:
    static std::string programName(int fd) {
        char buffer[PATH_MAX];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminating NUL, so the string is built from the returned count.
        // Failure or an empty result gives "", which the lambda answers with Allow.
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    std::unique_ptr<PermissionResponder> m_responder;
};

} // namespace

std::unique_ptr<ExecGate> ExecGate::open(const std::string& folder, std::chrono::milliseconds deadline,
                                         Judge judge, std::string& error) {
    int failure = 0;
    auto responder = PermissionResponder::open(FAN_UNLIMITED_QUEUE, failure);
    if (!responder) {
        // EPERM means missing privilege; any other failure is reported with the system's reason.
        error = failure == EPERM ? "执行前拦截需要管理员 (root) 权限。"
                                 : std::string("系统不支持执行前拦截 (fanotify): ") + std::strerror(failure);
        return nullptr;
    }
    // One mark for the whole filesystem the folder lies on; the judge tells the tree's
    // programs from the rest.
    if (::fanotify_mark(responder->group(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_EXEC_PERM, AT_FDCWD,
                        folder.c_str()) != 0) {
        // A failed mark leaves nothing open to the caller: the gate is never built.
        error = folder + ": " + std::strerror(errno);
        return nullptr;
    }
    auto gate = std::make_unique<FanotifyExecGate>(std::move(responder));
    gate->start(deadline, std::move(judge));
    return gate;
}

std::unique_ptr<SequentialFile> ExecGate::openProgram(const Exec& exec) {
    // A duplicate shares the kernel's open file, which fanotify made to raise no events.
    const int fd = ::fcntl(exec.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    ::lseek(fd, 0, SEEK_SET);
    return std::make_unique<SequentialFile>(SequentialFile::Adopt{}, fd);
}

} // namespace platform

#include "platform/ProcessHandle.h"
#include "platform/ProcessList.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

int pidfdOpen(int pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int fd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// Field 22 of /proc/PID/stat, the start time; the state is field 3.
unsigned long long startTimeOf(int pid) {
    std::istringstream fields(statFieldsOfPid(pid));
    std::string field;
    for (int i = 3; i < 22 && fields >> field;)
        ++i;
    unsigned long long ticks = 0;
    return fields >> ticks ? ticks : 0;
}

// A pidfd keeps naming its process after the process id has been reused, so every signal
// goes through it. Reads of /proc by id are checked against the pidfd afterwards: if the
// process is still alive then, the id still named it while we read.
//
// The handle is shared by threads (the watcher, the undo prompt's worker, the GUI thread), and
// one of them may close it while another signals: the descriptor is used and closed under a
// lock, so a signal never goes to a number the system has meanwhile given to another pidfd.
class PidfdProcessHandle final : public ProcessHandle {
public:
    PidfdProcessHandle(int pid, int fd, unsigned long long startTime)
        : m_pid(pid), m_startTime(startTime), m_fd(fd) {}
    ~PidfdProcessHandle() override { close(); }

    int pid() const override { return m_pid; }
    unsigned long long startTime() const override { return m_startTime; }
    bool suspend() override { return signal(SIGSTOP); }
    bool resume() override { return signal(SIGCONT); }
    bool terminate() override { return signal(SIGKILL); }

    bool running() const override {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0)
            return false;
        // A pidfd becomes readable when its process has ended.
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

    bool stopped() const override {
        const std::string fields = statFieldsOfPid(m_pid);
        const bool isStopped = !fields.empty() && (fields[0] == 'T' || fields[0] == 't');
        return isStopped && running();
    }

    std::string executable() const override {
        std::string program = executableOfPid(m_pid);
        return running() ? program : std::string();
    }

    std::unique_ptr<SequentialFile> openExecutable() const override {
        // The link is opened, not the name it shows: the name may be gone or be another file's.
        auto file = std::make_unique<SequentialFile>("/proc/" + std::to_string(m_pid) + "/exe");
        if (!file->isOpen() || !running())
            return nullptr;
        return file;
    }

    void close() override {
        std::lock_guard lock(m_mutex);
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    bool closed() const override {
        std::lock_guard lock(m_mutex);
        return m_fd < 0;
    }

private:
    bool signal(int number) {
        std::lock_guard lock(m_mutex);
        return m_fd >= 0 && pidfdSignal(m_fd, number) == 0;
    }

    const int m_pid;
    const unsigned long long m_startTime;
    mutable std::mutex m_mutex;
    int m_fd;
};

} // namespace

std::shared_ptr<ProcessHandle> ProcessHandle::open(int pid) {
    if (pid <= 0)
        return nullptr;
    const int fd = pidfdOpen(pid);
    if (fd < 0)
        return nullptr;
    // Signal 0 checks that the process exists and that we may signal it, and sends nothing.
    if (pidfdSignal(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Read by id after the pidfd names the process: if it still runs afterwards, the id was its
    // own while it was read.
    unsigned long long started = startTimeOf(pid);
    if (pidfdSignal(fd, 0) != 0)
        started = 0;
    return std::make_shared<PidfdProcessHandle>(pid, fd, started);
}

} // namespace platform

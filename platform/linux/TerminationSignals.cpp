#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> g_writeFd{-1};

// Runs in whatever thread the kernel picked; write() is async-signal-safe, and a full pipe
// only means a request is already pending.
void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int fd = g_writeFd.load();
    if (fd >= 0) [[maybe_unused]]
        auto n = write(fd, &byte, 1);
    errno = savedErrno;
}

} // namespace

// A handler rather than a blocked mask: a blocked mask would be inherited by every program
// this one starts, while handlers fall back to the default action across exec.
TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    g_writeFd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

TerminationSignals::~TerminationSignals() {
    if (m_readFd < 0)
        return;
    for (int s : kSignals)
        signal(s, SIG_DFL);
    const int writeFd = g_writeFd.exchange(-1);
    m_notifier.reset();
    close(writeFd);
    close(m_readFd);
}

void TerminationSignals::drain() {
    unsigned char byte = 0;
    while (read(m_readFd, &byte, 1) == 1)
        emit terminationRequested(byte);
}

} // namespace platform

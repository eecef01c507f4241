#include "process/ProcessWatcher.h"

#include "hash/FileHasher.h"
#include "intercept/InterceptDenial.h"
#include "log/OperationKind.h"
#include "log/TimeText.h"
#include "platform/ProcessEvents.h"
#include "platform/ProcessList.h"
#include "toolkit/Timing.h"
#include "toolkit/WorkerSet.h"

#include <algorithm>

namespace process {

using eventlog::Counter;
using settings::Switch;

namespace {

constexpr qint64 kYoungMs = 100;    // ids first seen this recently are looked at again
constexpr int kProgramLookups = 80; // a process still in its exec may not show its program yet

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

ProcessWatcher::ProcessWatcher(Context context) : m_context(std::move(context)) {
    m_clock.start();
}

ProcessWatcher::~ProcessWatcher() {
    stop();
}

bool ProcessWatcher::underMonitoredPath(const std::string& program, const std::string& monitored) {
    if (program.empty())
        return false;
    // UTF-8 never puts an ASCII or lead byte inside a character, so a byte search only ever
    // matches at character boundaries.
    const auto it = std::search(program.begin(), program.end(), monitored.begin(), monitored.end(),
                                [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return it != program.end() || monitored.empty();
}

void ProcessWatcher::start() {
    stop();
    // The baseline is taken before start returns: a program started right after is new.
    if (!m_haveBaseline)
        pollOnce();
    m_running = true;
    m_thread = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void ProcessWatcher::stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_running = false;
}

// The comparison of two lists is the only source of truth. Where the kernel's process notices
// can be heard, they wake the poll at once and the quiet pause grows; otherwise the loop polls
// every millisecond.
void ProcessWatcher::loop(std::stop_token stop) {
    const auto events = m_context.useKernelNotices ? platform::ProcessEvents::open() : nullptr;
    std::stop_callback wake(stop, [&events] {
        if (events)
            events->wake();
    });
    while (!stop.stop_requested() && m_context.switches.on(Switch::ProcessCreate) && m_context.monitoring()) {
        pollOnce();
        if (events)
            events->wait(toolkit::timing().processPollQuiet);
        else if (!toolkit::sleepUnlessStopped(stop, toolkit::timing().processPoll))
            break;
    }
    m_running = false;
}

bool ProcessWatcher::pollOnce() {
    std::lock_guard lock(m_pollMutex);
    if (!platform::listProcessIds(m_current))
        return false;
    std::sort(m_current.begin(), m_current.end());
    const qint64 now = m_clock.elapsed();
    if (!m_haveBaseline) {
        // Processes running before the first poll are never reported.
        m_haveBaseline = true;
        m_previous.swap(m_current);
        return true;
    }
    // Both lists are sorted: one linear walk finds the new ids.
    auto previous = m_previous.begin();
    for (int pid : m_current) {
        while (previous != m_previous.end() && *previous < pid)
            ++previous;
        const bool known = previous != m_previous.end() && *previous == pid;
        if (!known) {
            m_young[pid] = Seen{now, platform::executableOfPid(pid), false};
            handleNew(pid, m_young[pid].program);
        } else if (const auto young = m_young.find(pid); young != m_young.end() && !young->second.rechecked) {
            // A fork seen before its exec: judged again, once, on the program it became.
            const std::string program = platform::executableOfPid(pid);
            if (!program.empty() && program != young->second.program) {
                young->second.rechecked = true;
                handleNew(pid, program);
            }
        }
    }
    for (auto it = m_young.begin(); it != m_young.end();) {
        it = now - it->second.firstSeenMs > kYoungMs ? m_young.erase(it) : std::next(it);
    }
    m_previous.swap(m_current);
    return true;
}

void ProcessWatcher::handleNew(int pid, const std::string& knownProgram) {
    // The handle comes first: whatever happens to the id afterwards, it names this process.
    auto handle = platform::ProcessHandle::open(pid);
    if (!handle)
        return;
    std::string program = knownProgram;
    // A process that has ended will never show its program: looking on would only hold up the poll.
    for (int i = 0; program.empty() && i < kProgramLookups && handle->running(); ++i) {
        std::this_thread::sleep_for(toolkit::timing().processLookup);
        program = handle->executable();
    }
    if (!underMonitoredPath(program, m_context.monitoredPath()))
        return;
    auto& log = m_context.log;
    const eventlog::OperationKind kind = eventlog::OperationKind::ProcessCreated;
    const bool suspended = m_context.switches.on(Switch::AutoSuspend) && handle->suspend();
    const std::string pidText = std::to_string(pid);
    const std::string time = eventlog::currentTimeText();
    const std::string extraInfo = "PID: " + pidText;
    eventlog::CellTexts cells{eventlog::kindText(kind), time, program, "-", extraInfo, pidText};
    cells[eventlog::CellPausedMark] = suspended ? eventlog::kPausedMark : std::string_view();
    const auto row = log.append(cells, suspended ? eventlog::StatusImage::ProcessSuspended
                                                 : eventlog::StatusImage::Process);
    m_context.registry.attach(row.id, handle);
    const auto& announce = m_context.announce;
    if (announce.miniBar)
        announce.miniBar(kind, program, log.counter(Counter::Total));
    log.recordLastOperation(kind, program);

    bool denied = false;
    if (m_context.switches.on(Switch::DenyProcess)) {
        // Ended means ended: a process already gone counts, one still running after the kill does not.
        // The running file is hashed, not the name it was started by: deleting or replacing that
        // name must not let a listed program through.
        const auto runningFile = [&handle] {
            const auto file = handle->openExecutable();
            return file ? hash::FileHasher::md5(*file) : std::string(hash::kEmptyContentMd5);
        };
        const auto denial =
            intercept::denyIfListed(m_context.intercepts, runningFile, log,
                                    intercept::EmptyContent::NeverDenied, [&](std::string& why) {
                                        if (!handle->terminate() && handle->running()) {
                                            why = "无法结束进程";
                                            return false;
                                        }
                                        log.setImageOf(row.id, eventlog::StatusImage::Process);
                                        log.setPausedMark(row.id, false);
                                        return true;
                                    });
        denied = denial.denied();
        if (denial.failed())
            log.setCellOf(row.id, eventlog::CellExtraInfo, extraInfo + intercept::failureText(denial));
    }
    if (m_context.switches.on(Switch::Popup) && announce.popup)
        announce.popup(kind, program, log.counter(Counter::Total));
    if (m_context.switches.on(Switch::AskUndo) && !denied)
        m_context.undo.append({program, kind, {}, time, handle, row.id});
}

} // namespace process

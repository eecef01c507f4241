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

constexpr int kProgramLookups = 80; // a process still in its exec may not show its program yet
constexpr std::string_view kRefusedBeforeExec = "（执行前拦截）";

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
    if (m_context.refuseListedExecs) {
        std::string unavailable; // then the watcher alone ends listed programs, once found
        m_interceptor = ExecInterceptor::open({m_context.switches, m_context.intercepts,
                                               m_context.monitoredPath, m_context.monitoring,
                                               [this](const ExecInterceptor::Refused& r) { logRefused(r); }},
                                              m_context.monitoredPath(), unavailable);
    }
    m_running = true;
    m_thread = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void ProcessWatcher::stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_interceptor.reset();
    m_running = false;
}

// The comparison of two lists is the only source of truth for new processes. Where the
// kernel's process notices can be heard, they wake the poll at once, name the processes that
// exec'd, and the quiet pause grows; otherwise the loop polls every millisecond.
void ProcessWatcher::loop(std::stop_token stop) {
    const auto events =
        m_context.useKernelNotices ? platform::ProcessEvents::open(m_context.monitoredPath()) : nullptr;
    std::stop_callback wake(stop, [&events] {
        if (events)
            events->wake();
    });
    // Programs may have changed while nobody listened: the first poll compares them all.
    bool lost = true;
    // Notices that come before their exec is complete: what they name is looked at again on every
    // poll until `settledAt`. A notice that names no process asks for a look at every program,
    // which made at once would mostly find them as they were; it is made when the notices have
    // settled, and while they go on, once every `processExecLook` from `lookAllSince`.
    std::vector<int> settling;
    qint64 settledAt = -1;
    bool lookAllWhenSettled = false;
    qint64 lookAllSince = 0;
    while (!stop.stop_requested() && m_context.switches.on(Switch::ProcessCreate) && m_context.monitoring()) {
        if (events && events->complete()) {
            const bool unnamed = events->takeExecs(m_execs);
            if (events->noticesPrecedeExec()) {
                const qint64 now = m_clock.elapsed();
                if (unnamed || !m_execs.empty())
                    settledAt = now + toolkit::timing().processNoticeSettle.count();
                if (unnamed && !lookAllWhenSettled) {
                    lookAllWhenSettled = true;
                    lookAllSince = now;
                }
                settling.insert(settling.end(), m_execs.begin(), m_execs.end());
                m_execs = settling;
                if (settledAt >= 0 && now >= settledAt) {
                    lost = lost || lookAllWhenSettled;
                    settling.clear();
                    settledAt = -1;
                    lookAllWhenSettled = false;
                } else if (lookAllWhenSettled &&
                           now - lookAllSince >= toolkit::timing().processExecLook.count()) {
                    lost = true;
                    lookAllSince = now;
                }
            } else {
                lost = lost || unnamed;
            }
            // While nothing has started, the list of processes cannot have gained one: reading it
            // (the costly part of a poll) waits until something has.
            const int lastId = platform::lastProcessId();
            const bool list = lastId == 0 || lastId != m_lastIdListed;
            if (list || lost || !m_execs.empty() || watchingYoung()) {
                if (list)
                    m_lastIdListed = lastId;
                poll(&m_execs, lost, list);
            }
            lost = false;
            events->wait(settledAt >= 0 ? toolkit::timing().processPoll : toolkit::timing().processPollQuiet);
        } else {
            poll(nullptr, false);
            if (!toolkit::sleepUnlessStopped(stop, toolkit::timing().processPoll))
                break;
        }
    }
    m_running = false;
}

bool ProcessWatcher::watchingYoung() {
    std::lock_guard lock(m_pollMutex);
    return !m_young.empty();
}

bool ProcessWatcher::pollOnce() {
    return poll(nullptr, false);
}

bool ProcessWatcher::poll(const std::vector<int>* execs, bool lost, bool list) {
    std::lock_guard lock(m_pollMutex);
    if (list || !m_haveBaseline) {
        if (!platform::listProcessIds(m_current))
            return false;
        std::sort(m_current.begin(), m_current.end());
    } else {
        m_current = m_previous; // nothing has started since the last list
    }
    const qint64 now = m_clock.elapsed();
    if (!m_haveBaseline) {
        // Processes running before the first poll are never reported as new; what they run is
        // kept, so that a later exec of theirs is judged.
        m_haveBaseline = true;
        m_known.clear();
        for (int pid : m_current)
            m_known[pid] = Known{platform::executableIdOfPid(pid)};
        m_lastFullLook = now;
        m_previous.swap(m_current);
        return true;
    }
    // Both lists are sorted: one linear walk finds the new ids and the gone ones.
    m_new.clear();
    auto previous = m_previous.begin();
    bool loggedGone = false;
    const auto forget = [&](int pid) {
        if (const auto known = m_known.find(pid); known != m_known.end()) {
            loggedGone |= known->second.logged;
            m_known.erase(known);
        }
    };
    for (int pid : m_current) {
        for (; previous != m_previous.end() && *previous < pid; ++previous)
            forget(*previous);
        if (previous != m_previous.end() && *previous == pid)
            ++previous;
        else
            m_new.push_back(pid);
    }
    for (; previous != m_previous.end(); ++previous)
        forget(*previous);
    if (loggedGone)
        m_context.registry.closeEnded();

    const std::size_t youngBefore = m_young.size();
    for (int pid : m_new)
        seeNew(pid, now);
    // A young process most likely execs within moments: it is looked at on every poll.
    for (std::size_t i = 0; i < youngBefore; ++i)
        lookAgain(m_young[i].pid);
    if (execs) {
        for (int pid : *execs)
            lookAgain(pid);
    }
    if (lost || (!execs && now - m_lastFullLook >= toolkit::timing().processExecLook.count())) {
        for (int pid : m_current)
            lookAgain(pid);
        m_lastFullLook = now;
    }
    const qint64 youngWindow = toolkit::timing().processYoung.count();
    for (auto it = m_young.begin(); it != m_young.end();) {
        if (now - it->firstSeenMs <= youngWindow) {
            ++it;
            continue;
        }
        // A fork that has kept its parent's program this long is that program.
        if (const auto known = m_known.find(it->pid); known != m_known.end() && known->second.waiting) {
            known->second.waiting = false;
            known->second.logged |= judge(it->pid, platform::executableOfPid(it->pid));
        }
        it = m_young.erase(it);
    }
    m_previous.swap(m_current);
    return true;
}

void ProcessWatcher::seeNew(int pid, qint64 now) {
    m_young.push_back(Young{pid, now});
    const platform::ExecutableId file = platform::executableIdOfPid(pid);
    // Judged now, it would be reported as its parent's program, and perhaps stopped before it
    // becomes the one it was started to be.
    const bool waiting = file.valid() && file == platform::executableIdOfPid(platform::parentOfPid(pid));
    Known& known = m_known[pid];
    known = Known{file, waiting};
    if (waiting)
        return;
    known.logged = judge(pid, platform::executableOfPid(pid));
    // The judgement may have waited for a program that could not be read yet: that one is judged.
    if (!file.valid())
        known.file = platform::executableIdOfPid(pid);
}

void ProcessWatcher::lookAgain(int pid) {
    const auto known = m_known.find(pid);
    if (known == m_known.end())
        return;
    const platform::ExecutableId file = platform::executableIdOfPid(pid);
    if (!file.valid() || file == known->second.file)
        return;
    known->second.file = file;
    known->second.waiting = false;
    known->second.logged |= judge(pid, platform::executableOfPid(pid));
}

bool ProcessWatcher::judge(int pid, const std::string& knownProgram) {
    // The handle comes first: whatever happens to the id afterwards, it names this process.
    auto handle = platform::ProcessHandle::open(pid);
    if (!handle)
        return false;
    std::string program = knownProgram;
    // A process that has ended will never show its program: looking on would only hold up the poll.
    for (int i = 0; program.empty() && i < kProgramLookups && handle->running(); ++i) {
        std::this_thread::sleep_for(toolkit::timing().processLookup);
        program = handle->executable();
    }
    if (!underMonitoredPath(program, m_context.monitoredPath()))
        return false;
    auto& log = m_context.log;
    const bool suspended = m_context.switches.on(Switch::AutoSuspend) && handle->suspend();
    if (suspended)
        m_context.registry.noteSuspended(handle);
    const std::string extraInfo = "PID: " + std::to_string(pid);
    const std::string time = eventlog::currentTimeText();
    const eventlog::RowId row = appendRow(pid, program, time, suspended, extraInfo);
    m_context.registry.attach(row, handle);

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
                                        log.setImageOf(row, eventlog::StatusImage::Process);
                                        log.setPausedMark(row, false);
                                        return true;
                                    });
        denied = denial.denied();
        if (denial.failed())
            log.setCellOf(row, eventlog::CellExtraInfo, extraInfo + intercept::failureText(denial));
    }
    announcePopup(program);
    if (m_context.switches.on(Switch::AskUndo) && !denied)
        m_context.undo.append({program, eventlog::OperationKind::ProcessCreated, {}, time, handle, row});
    return true;
}

eventlog::RowId ProcessWatcher::appendRow(int pid, const std::string& program, const std::string& time,
                                          bool suspended, const std::string& extraInfo) {
    auto& log = m_context.log;
    const eventlog::OperationKind kind = eventlog::OperationKind::ProcessCreated;
    const std::string pidText = std::to_string(pid);
    eventlog::CellTexts cells{eventlog::kindText(kind), time, program, "-", extraInfo, pidText};
    cells[eventlog::CellPausedMark] = suspended ? eventlog::kPausedMark : std::string_view();
    const auto row = log.append(cells, suspended ? eventlog::StatusImage::ProcessSuspended
                                                 : eventlog::StatusImage::Process);
    if (m_context.announce.miniBar)
        m_context.announce.miniBar(kind, program, log.counter(Counter::Total));
    log.recordLastOperation(kind, program);
    return row.id;
}

void ProcessWatcher::announcePopup(const std::string& program) {
    if (m_context.switches.on(Switch::Popup) && m_context.announce.popup)
        m_context.announce.popup(eventlog::OperationKind::ProcessCreated, program,
                                 m_context.log.counter(Counter::Total));
}

void ProcessWatcher::logRefused(const ExecInterceptor::Refused& refused) {
    appendRow(refused.pid, refused.program, eventlog::currentTimeText(), false,
              "PID: " + std::to_string(refused.pid) + std::string(kRefusedBeforeExec));
    m_context.log.addToCounter(Counter::Intercepted, static_cast<std::int32_t>(refused.matches));
    announcePopup(refused.program);
}

} // namespace process

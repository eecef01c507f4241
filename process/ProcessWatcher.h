#pragma once

#include "intercept/InterceptList.h"
#include "log/Announcements.h"
#include "log/LogStore.h"
#include "platform/ProcessList.h"
#include "process/ExecInterceptor.h"
#include "process/ProcessRegistry.h"
#include "settings/Switches.h"
#include "undo/PendingUndoQueue.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace process {

// Finds programs started from the monitored folder: every poll compares the running
// processes with the previous poll's, and a new one whose program lies under the monitored
// path becomes a "进程创建" row, suspended, ended, announced and offered for undo as the
// switches say. The first poll in the program's life only takes the baseline.
//
// A process is judged again each time it execs another program (reported once per program it
// becomes): where the kernel's notices can be heard they name the process that exec'd, and
// otherwise every process's program is compared at a cadence of its own. A new process that
// still runs its parent's program is a fork that has not exec'd yet: it is judged once it
// has, or once it has lived past the young window as that program.
class ProcessWatcher {
public:
    struct Context {
        eventlog::LogStore& log;
        const settings::Switches& switches;
        const intercept::InterceptListStore& intercepts;
        undo::PendingUndoQueue& undo;
        ProcessRegistry& registry;
        std::function<std::string()> monitoredPath; // the path box's text, read at each use
        std::function<bool()> monitoring;           // whether monitoring runs
        eventlog::Announcements announce;
        bool useKernelNotices = true; // off: poll every millisecond even where notices exist
        // Off: a listed program is only ended once it is found running, even where its exec
        // could be refused.
        bool refuseListedExecs = true;
    };

    explicit ProcessWatcher(Context context);
    ~ProcessWatcher();
    ProcessWatcher(const ProcessWatcher&) = delete;
    ProcessWatcher& operator=(const ProcessWatcher&) = delete;

    // Takes the baseline (on the first start) and starts the polling thread; it ends by itself
    // once "进程创建" is off or monitoring stops. Where the system allows it, execs of listed
    // programs of the monitored folder are refused from here on. stop() asks the thread to end
    // and waits for it, and lets every exec through again.
    void start();
    void stop();
    bool running() const { return m_running.load(); }

    // One poll, as the thread does it. False when the process list could not be read.
    bool pollOnce();

    // Case-insensitive (for Latin letters) substring test of a program path against the
    // monitored path; an empty program path never passes.
    static bool underMonitoredPath(const std::string& program, const std::string& monitored);

private:
    struct Known {
        platform::ExecutableId file; // what it ran when it was last judged (at the baseline: then)
        bool waiting = false;        // a fork still running its parent's program, not judged yet
        bool logged = false;         // it has a row, and a handle kept for it
    };
    struct Young {
        int pid;
        qint64 firstSeenMs;
    };
    // `execs`: the processes the kernel says exec'd since the last poll, or null where its
    // notices are not heard (then every program is compared at its cadence); `lost`: notices
    // were lost, so every program is compared now.
    // `list`: read the list of processes; otherwise nothing has started since it was last read.
    bool poll(const std::vector<int>* execs, bool lost, bool list = true);
    void seeNew(int pid, qint64 now);
    bool watchingYoung(); // whether a process first seen within the young window is watched
    // Judges the process again if it runs another file than when it was last judged: the name
    // of its program may change without an exec (" (deleted)"), the file does not.
    void lookAgain(int pid);
    // Reports the process if its program lies under the monitored path; true when it did.
    bool judge(int pid, const std::string& knownProgram);
    // The "进程创建" row of a process, with the mini bar and the last operation told.
    eventlog::RowId appendRow(int pid, const std::string& program, const std::string& time, bool suspended,
                              const std::string& extraInfo);
    void announcePopup(const std::string& program);
    // An exec refused before it ran: its row, counted like a program ended on sight.
    void logRefused(const ExecInterceptor::Refused& refused);
    void loop(std::stop_token stop);

    Context m_context;
    std::mutex m_pollMutex; // one poll at a time, whichever thread runs it
    std::vector<int> m_previous;
    std::vector<int> m_current;
    std::vector<int> m_new;
    std::vector<int> m_execs; // the loop's, handed to each poll
    bool m_haveBaseline = false;
    std::unordered_map<int, Known> m_known; // every listed process
    std::vector<Young> m_young;             // processes first seen within the young window
    qint64 m_lastFullLook = 0;
    int m_lastIdListed = 0; // the last process id given out when the loop last read the list
    QElapsedTimer m_clock;
    std::jthread m_thread;
    std::atomic<bool> m_running{false};
    std::unique_ptr<ExecInterceptor> m_interceptor; // while started, where execs can be refused
};

} // namespace process

#pragma once

#include "intercept/InterceptList.h"
#include "log/Announcements.h"
#include "log/LogStore.h"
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
// switches say. The first poll in the program's life only takes the baseline. A process is
// judged on what it runs after its exec: an id seen young is looked at again, once, if its
// program changes.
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
    };

    explicit ProcessWatcher(Context context);
    ~ProcessWatcher();
    ProcessWatcher(const ProcessWatcher&) = delete;
    ProcessWatcher& operator=(const ProcessWatcher&) = delete;

    // Takes the baseline (on the first start) and starts the polling thread; it ends by itself
    // once "进程创建" is off or monitoring stops. stop() asks it to end and waits for it.
    void start();
    void stop();
    bool running() const { return m_running.load(); }

    // One poll, as the thread does it. False when the process list could not be read.
    bool pollOnce();

    // Case-insensitive (for Latin letters) substring test of a program path against the
    // monitored path; an empty program path never passes.
    static bool underMonitoredPath(const std::string& program, const std::string& monitored);

private:
    struct Seen {
        qint64 firstSeenMs;
        std::string program;
        bool rechecked;
    };
    void handleNew(int pid, const std::string& knownProgram);
    void loop(std::stop_token stop);

    Context m_context;
    std::mutex m_pollMutex; // one poll at a time, whichever thread runs it
    std::vector<int> m_previous;
    std::vector<int> m_current;
    bool m_haveBaseline = false;
    std::unordered_map<int, Seen> m_young;
    QElapsedTimer m_clock;
    std::jthread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace process

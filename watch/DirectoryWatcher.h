#pragma once

#include "platform/DirectoryChanges.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace watch {

using ChangeCallback = std::function<void(const std::string& path, platform::ChangeAction action)>;
using ProblemCallback = std::function<void(const platform::DirectoryChanges::Report& report)>;

struct WatchOptions {
    std::optional<std::uint32_t> notifyFilter;      // default 0x17F: every kind of change
    std::optional<bool> subtree;                    // default true
    std::optional<std::string> excludedDirectories; // subdirectory names separated by "|"
    std::optional<std::string> excludedEndings;     // name endings separated by "|"
};

// Watches one directory tree. A reader thread only drains the system's notifications; one
// handler thread turns each record into a full path, drops what the exclusion lists name and
// calls the callback, in the order the system reported the changes, one call at a time
// across the process (under changeCallbackLock()).
class DirectoryWatcher {
public:
    DirectoryWatcher() = default;
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Starts watching `path`, stopping a watch already running, and returns the watched root:
    // `path` with a "/" appended when its last byte is neither "\" nor "/". None, with `error`
    // set, when the path is empty or is no directory that can be watched.
    std::optional<std::string> start(const std::string& path, ChangeCallback callback,
                                     const WatchOptions& options = {}, std::string* error = nullptr);

    // Stops the watch and waits for its two threads; records not yet delivered are dropped.
    // False when no watch was running.
    bool stop();

    bool running() const { return m_changes != nullptr; }
    const std::string& watchRoot() const { return m_root; }

    // Told, on the handler thread, of problems: the root gone (the watch then ends by itself),
    // lost changes, directories left unwatched.
    void setProblemCallback(ProblemCallback callback) { m_problem = std::move(callback); }

    // Held around every call of a change callback.
    static std::mutex& changeCallbackLock();

    // Items of an exclusion text: split at "|"; an empty item after a final "|" is no item.
    static std::vector<std::string> splitItems(const std::string& text);
    // The path a record reports after the exclusion rules: empty when it is dropped.
    std::string filtered(const std::string& name) const;

private:
    void readLoop();
    void handleLoop();
    bool passesFilter(platform::ChangeAction action) const;

    std::unique_ptr<platform::DirectoryChanges> m_changes;
    std::string m_root;
    std::uint32_t m_filter = 0x17F;
    bool m_subtree = true;
    std::vector<std::string> m_excludedDirectories;
    std::vector<std::string> m_excludedEndings;
    ChangeCallback m_callback;
    ProblemCallback m_problem;

    std::mutex m_queueMutex;
    std::condition_variable m_queueReady;
    std::deque<std::vector<platform::ChangeRecord>> m_queue;
    bool m_readerDone = false;
    bool m_stopping = false;
    std::thread m_reader;
    std::thread m_handler;
};

} // namespace watch

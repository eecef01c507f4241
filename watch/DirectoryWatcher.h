#pragma once

#include "platform/DirectoryChanges.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace watch {

using ChangeCallback = std::function<void(const std::string& path, platform::ChangeAction action)>;
using ProblemCallback = std::function<void(const platform::DirectoryChanges::Report& report)>;

struct WatchOptions {
    std::optional<std::uint32_t> notifyFilter;      // default 0x17F: every kind of change
    std::optional<bool> subtree;                    // default true
    std::optional<std::string> excludedDirectories; // subdirectory names separated by "|"
    std::optional<std::string> excludedEndings;     // name endings separated by "|"
    std::optional<std::size_t> queueLimit;          // records waiting for the handler; default kQueueLimit
};

// Watches one directory tree. A reader thread only drains the system's notifications into a
// queue of bounded length; one handler thread turns each record into a full path, drops what
// the exclusion lists name and calls the callback, in the order the system reported the
// changes, one call at a time across the process (under changeCallbackLock()).
//
// The handler thread keeps a snapshot of the tree up to date with the records. When records
// are lost (the system's queue or this one overflowed), it rescans the tree and tells the
// differences as records of their own, through the recovery callback; records that follow
// and only repeat what the rescan found are dropped.
class DirectoryWatcher {
public:
    // Records waiting for the handler, at most (a record is about 50 bytes). Past that they are
    // dropped and the loss is told as an overflow of the system's queue is: a record of action
    // Lost and a problem report; a rescan recovers what was dropped, but not a file made and
    // removed again within the loss. Sized so that a handler left behind by one process making
    // and removing a million files as fast as it can catches up before the queue fills.
    static constexpr std::size_t kQueueLimit = std::size_t{1} << 20;

    DirectoryWatcher();
    // Stops the watch and waits for the threads of every watch.
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Starts watching `path`, stopping a watch already running, and returns the watched root:
    // `path` with a "/" appended when its last byte is neither "\" nor "/". Every directory of
    // the tree is watched when it returns. None, with `error` set, when the path is empty or is
    // no directory that can be watched.
    std::optional<std::string> start(const std::string& path, ChangeCallback callback,
                                     const WatchOptions& options = {}, std::string* error = nullptr);

    // Stops the watch without waiting: records not yet delivered are dropped and no call of the
    // callback starts any more, but a call under way (a long hash, say) ends on the handler's
    // thread. Its threads are joined by joinStopped() or the destructor. False when no watch
    // was running.
    bool stop();

    // Waits for the threads of every stopped watch to end.
    void joinStopped();

    bool running() const { return m_run != nullptr; }
    const std::string& watchRoot() const { return m_root; }

    // Told, on the handler thread, of problems: the root gone (the watch then ends by itself),
    // lost changes, directories left unwatched. Applies to watches started afterwards.
    void setProblemCallback(ProblemCallback callback) { m_problem = std::move(callback); }
    // Told, like the change callback and instead of it, the changes a rescan found after
    // records were lost; without one the change callback gets them. Applies to watches started
    // afterwards.
    void setRecoveryCallback(ChangeCallback callback) { m_recovery = std::move(callback); }

    // Held around every call of a change callback.
    static std::mutex& changeCallbackLock();

    // Items of an exclusion text: split at "|"; an empty item after a final "|" is no item.
    static std::vector<std::string> splitItems(const std::string& text);
    // The path a record reports after the exclusion rules: empty when it is dropped.
    std::string filtered(const std::string& name) const;

private:
    // What one watch keeps of its options.
    struct Rules {
        std::string root;
        std::uint32_t filter = 0x17F;
        bool subtree = true;
        std::vector<std::string> excludedDirectories;
        std::vector<std::string> excludedEndings;

        bool passes(platform::ChangeAction action) const;
        std::string filtered(const std::string& name) const;
    };
    struct Run;
    static void readLoop(Run& run);
    static void handleLoop(Run& run);
    void reapStopped();

    std::string m_root;
    std::shared_ptr<const Rules> m_rules;
    ProblemCallback m_problem;
    ChangeCallback m_recovery;
    std::unique_ptr<Run> m_run;                  // the watch running, if any
    std::vector<std::unique_ptr<Run>> m_stopped; // stopped watches whose threads are not joined yet
};

} // namespace watch

#include "platform/DirectoryChanges.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
// The two halves of a rename are queued by one system call; a lone old name that is still
// alone after this long was moved out of the tree.
constexpr int kRenamePairMs = 5;
// After a read, the next wait first lets a burst gather this long: a reader asleep on the queue
// is woken for nearly every change, and that wake-up is paid by the process making the changes.
constexpr int kGatherMs = 1;
// Names listed by the scans of new directories and not yet matched by their own creation
// notice, at most.
constexpr std::size_t kMaxRemembered = 1 << 16;

// inotify over a whole tree: one watch per directory. Watches of new directories are added
// as soon as their creation is read, and what a created directory already holds by then is
// reported as added, so nothing made in a new directory is missed. A directory moved in from
// outside is one change: what it holds is watched, not reported.
class InotifyTree final : public DirectoryChanges {
public:
    InotifyTree(int fd, int wakeFd, std::string root, int rootWd)
        : m_fd(fd), m_wakeFd(wakeFd), m_root(std::move(root)), m_rootWd(rootWd) {
        m_dirs.emplace(rootWd, std::string());
    }

    // The tree as it is at the start: every directory watched, nothing reported. Changes in a
    // directory are queued from the moment its watch is added.
    void watchExisting() { watchSubtree({}); }

    ~InotifyTree() override {
        close(m_fd);
        close(m_wakeFd);
    }

    bool wait(std::vector<ChangeRecord>& batch) override {
        const std::size_t before = batch.size();
        for (;;) {
            if (m_stopped.load() || m_rootGone)
                return false;
            if (m_readLately) {
                m_readLately = false;
                pollfd wake{m_wakeFd, POLLIN, 0}; // a stop or a marker ends the pause
                if (poll(&wake, 1, kGatherMs) < 0 && errno != EINTR)
                    return false;
                continue;
            }
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            const int timeout = m_pendingMove ? kRenamePairMs : -1;
            const int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR)
                return false;
            if (m_stopped.load())
                return false;
            if (fds[1].revents != 0)
                takeMarkRequests();
            if (ready == 0 && m_pendingMove)
                flushPendingMove(batch);
            if (fds[0].revents & POLLIN)
                drain(batch);
            emitMarks(batch);
            if (batch.size() > before && !m_pendingMove)
                return true;
            if (m_rootGone)
                return batch.size() > before;
        }
    }

    void stop() override {
        m_stopped.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(m_wakeFd, &one, sizeof one);
    }

    std::uint64_t mark() override {
        std::uint64_t number = 0;
        {
            std::lock_guard lock(m_markMutex);
            number = ++m_lastMark;
            m_markRequests.push_back(number);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(m_wakeFd, &one, sizeof one);
        return number;
    }

    Report takeReport() override {
        Report r;
        r.rootGone = m_reportRootGone.exchange(false);
        r.eventsLost = m_reportLost.exchange(false);
        r.unwatchedDirectories = m_reportUnwatched.exchange(0);
        return r;
    }

private:
    struct PendingMove {
        std::uint32_t cookie;
        std::string name;
        bool isDir;
    };

    std::string fullPath(const std::string& rel) const { return m_root + rel; }

    // A marker asked for goes after every event queued by then: its place in the stream is the
    // end of what has been read plus what the kernel holds unread.
    void takeMarkRequests() {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = read(m_wakeFd, &count, sizeof count);
        std::vector<std::uint64_t> requests;
        {
            std::lock_guard lock(m_markMutex);
            requests.swap(m_markRequests);
        }
        int queued = 0;
        if (ioctl(m_fd, FIONREAD, &queued) != 0)
            queued = 0;
        const std::uint64_t at = m_readEnd + static_cast<std::uint64_t>(std::max(queued, 0));
        for (const std::uint64_t number : requests)
            m_marks.emplace_back(at, number);
    }

    // Markers whose place has been reached. Never between the two halves of a rename: one
    // comes late rather than early.
    void emitMarks(std::vector<ChangeRecord>& batch) {
        while (!m_marks.empty() && m_marks.front().first <= m_consumed && !m_pendingMove) {
            batch.push_back({ChangeAction::Marker, std::to_string(m_marks.front().second)});
            m_marks.pop_front();
        }
    }

    // Reads everything the kernel has queued, without blocking.
    void drain(std::vector<ChangeRecord>& batch) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            m_readLately = true;
            m_readEnd += static_cast<std::uint64_t>(n);
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                const std::size_t size = sizeof(inotify_event) + event->len;
                expireRemembered(m_consumed);
                emitMarks(batch);
                m_consumed += size;
                handle(*event, batch);
                p += size;
            }
        }
    }

    void handle(const inotify_event& e, std::vector<ChangeRecord>& batch) {
        if (e.mask & IN_Q_OVERFLOW) {
            flushPendingMove(batch);
            m_reportLost.store(true);
            batch.push_back({ChangeAction::Lost, {}});
            return;
        }
        if (m_pendingMove && !((e.mask & IN_MOVED_TO) && e.cookie == m_pendingMove->cookie))
            flushPendingMove(batch);
        const auto dir = m_dirs.find(e.wd);
        if (dir == m_dirs.end())
            return;
        if (e.mask & IN_IGNORED) {
            forgetRemembered(dir->second);
            forget(e.wd);
            return;
        }
        if (e.wd == m_rootWd && (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
            m_rootGone = true;
            m_reportRootGone.store(true);
            return;
        }
        if (e.len == 0 || e.name[0] == '\0')
            return; // a change of the directory itself, not of a name in it
        std::string rel = dir->second + e.name;
        const bool isDir = e.mask & IN_ISDIR;
        if (e.mask & IN_CREATE) {
            if (takeRemembered(rel))
                return; // already reported by the scan of its new parent
            batch.push_back({ChangeAction::Added, rel});
            if (isDir)
                addTree(rel, batch);
        } else if (e.mask & IN_DELETE) {
            forgetRemembered(rel);
            batch.push_back({ChangeAction::Removed, std::move(rel)});
        } else if (e.mask & (IN_MODIFY | IN_ATTRIB)) {
            // The kernel merges identical unread events; so do we for the batch's last record.
            if (!batch.empty() && batch.back().action == ChangeAction::Modified && batch.back().name == rel)
                return;
            batch.push_back({ChangeAction::Modified, std::move(rel)});
        } else if (e.mask & IN_CLOSE_WRITE) {
            batch.push_back({ChangeAction::WrittenClosed, std::move(rel)});
        } else if (e.mask & IN_MOVED_FROM) {
            // Renamed or moved out: names remembered below it no longer name what they named.
            forgetRemembered(rel);
            m_pendingMove = PendingMove{e.cookie, std::move(rel), isDir};
        } else if (e.mask & IN_MOVED_TO) {
            if (m_pendingMove && m_pendingMove->cookie == e.cookie) {
                forgetRemembered(rel);
                batch.push_back({ChangeAction::RenamedOld, m_pendingMove->name});
                batch.push_back({ChangeAction::RenamedNew, rel});
                if (isDir)
                    renameSubtree(m_pendingMove->name, rel);
                m_pendingMove.reset();
            } else {
                if (takeRemembered(rel))
                    return;
                forgetRemembered(rel);
                // Moved in from outside: one change; what it holds came with it.
                batch.push_back({ChangeAction::Added, rel, true});
                if (isDir)
                    watchSubtree(rel);
            }
        }
    }

    void flushPendingMove(std::vector<ChangeRecord>& batch) {
        if (!m_pendingMove)
            return;
        PendingMove moved = std::move(*m_pendingMove);
        m_pendingMove.reset();
        if (moved.isDir)
            unwatchSubtree(moved.name);
        batch.push_back({ChangeAction::Removed, std::move(moved.name)});
    }

    // Watches a directory. False when it is gone or cannot be watched.
    bool watch(const std::string& rel) {
        const int wd = inotify_add_watch(m_fd, fullPath(rel).c_str(), kMask | IN_DONT_FOLLOW);
        if (wd < 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                m_reportUnwatched.fetch_add(1);
                countUnwatchedBelow(rel);
            }
            return false;
        }
        const auto old = m_dirs.find(wd);
        if (old != m_dirs.end())
            m_wdOf.erase(old->second);
        m_dirs[wd] = rel + "/";
        m_wdOf[rel + "/"] = wd;
        return true;
    }

    // A directory created in the tree: watch it and everything below it, and report what is
    // already inside as added, parents before children (it was all made after the directory).
    void addTree(const std::string& rel, std::vector<ChangeRecord>& batch) {
        std::vector<std::string> listed;
        std::vector<std::string> pending{rel};
        while (!pending.empty() && !m_stopped.load()) {
            const std::string dir = std::move(pending.back());
            pending.pop_back();
            if (!watch(dir))
                continue;
            std::vector<std::string> subdirs;
            forEachEntry(dir, [&](const std::string& child, bool childIsDir) {
                listed.push_back(child);
                batch.push_back({ChangeAction::Added, child});
                if (childIsDir)
                    subdirs.push_back(child);
            });
            // Depth first in listing order: the first subdirectory is handled next.
            pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
        }
        remember(std::move(listed));
    }

    // The directories below one that cannot be watched go unwatched too: they are counted, so
    // that the user learns how many are missed (once the watch limit is reached, all the rest).
    void countUnwatchedBelow(const std::string& rel) {
        std::vector<std::string> pending{rel};
        while (!pending.empty() && !m_stopped.load()) {
            const std::string dir = std::move(pending.back());
            pending.pop_back();
            forEachEntry(
                dir,
                [&](const std::string& child, bool isDir) {
                    if (isDir) {
                        m_reportUnwatched.fetch_add(1);
                        pending.push_back(child);
                    }
                },
                false);
        }
    }

    // Watches `rel` (the root when empty) and every directory below it, reporting nothing.
    void watchSubtree(const std::string& rel) {
        std::vector<std::string> pending;
        const auto visit = [&](const std::string& child, bool isDir) {
            if (isDir)
                pending.push_back(child);
        };
        if (rel.empty())
            forEachEntry({}, visit);
        else
            pending.push_back(rel);
        while (!pending.empty() && !m_stopped.load()) {
            const std::string dir = std::move(pending.back());
            pending.pop_back();
            if (watch(dir))
                forEachEntry(dir, visit);
        }
    }

    // A child made after its new parent's watch was added and before the parent was listed is
    // reported by the listing, and its creation notice is read later. The kernel queues that
    // notice before a listing can see the child, so it is among the events queued when the
    // scan ends: the names are remembered until those have been read, and no longer.
    void remember(std::vector<std::string> names) {
        if (names.empty())
            return;
        int queued = 0;
        if (ioctl(m_fd, FIONREAD, &queued) != 0)
            queued = 0;
        const std::uint64_t until = m_readEnd + static_cast<std::uint64_t>(std::max(queued, 0));
        for (std::string& name : names) {
            m_remembered[name] = until;
            m_rememberedOrder.emplace_back(until, std::move(name));
        }
        while (m_rememberedOrder.size() > kMaxRemembered)
            dropOldestRemembered();
    }

    // True, once, when `rel` was reported by a scan whose notices are still being read.
    bool takeRemembered(const std::string& rel) { return m_remembered.erase(rel) != 0; }

    // Forgets `rel` and every name below it.
    void forgetRemembered(const std::string& rel) {
        if (m_remembered.empty())
            return;
        m_remembered.erase(rel);
        const std::string prefix = rel.empty() || rel.back() == '/' ? rel : rel + "/";
        auto it = m_remembered.lower_bound(prefix);
        while (it != m_remembered.end() && it->first.compare(0, prefix.size(), prefix) == 0)
            it = m_remembered.erase(it);
    }

    // Forgets what was remembered by scans whose queued notices have all been read before the
    // event at `position`.
    void expireRemembered(std::uint64_t position) {
        while (!m_rememberedOrder.empty() && m_rememberedOrder.front().first <= position)
            dropOldestRemembered();
    }

    void dropOldestRemembered() {
        auto& [until, name] = m_rememberedOrder.front();
        const auto it = m_remembered.find(name);
        if (it != m_remembered.end() && it->second == until)
            m_remembered.erase(it);
        m_rememberedOrder.pop_front();
    }

    // Lists a directory (`rel` empty for the root); symbolic links are never followed.
    // A directory that cannot be read counts as unwatched, unless `countUnreadable` is false.
    template <class Visit>
    void forEachEntry(const std::string& rel, Visit visit, bool countUnreadable = true) {
        const std::string path = rel.empty() ? m_root : fullPath(rel);
        DIR* d = opendir(path.c_str());
        if (d == nullptr) {
            if (countUnreadable && (errno == EACCES || errno == EPERM))
                m_reportUnwatched.fetch_add(1);
            return;
        }
        const std::string prefix = rel.empty() ? std::string() : rel + "/";
        while (const dirent* entry = readdir(d)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            std::string child = prefix + entry->d_name;
            bool isDir = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = lstat(fullPath(child).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            visit(child, isDir);
        }
        closedir(d);
    }

    void forget(int wd) {
        const auto it = m_dirs.find(wd);
        if (it == m_dirs.end())
            return;
        m_wdOf.erase(it->second);
        m_dirs.erase(it);
    }

    // A directory moved out of the tree: its watches would report changes from outside.
    void unwatchSubtree(const std::string& rel) {
        const std::string prefix = rel + "/";
        std::vector<int> gone;
        for (const auto& [path, wd] : m_wdOf) {
            if (path.compare(0, prefix.size(), prefix) == 0)
                gone.push_back(wd);
        }
        for (int wd : gone) {
            inotify_rm_watch(m_fd, wd);
            forget(wd);
        }
    }

    // A directory renamed inside the tree keeps its watches; only their names change.
    void renameSubtree(const std::string& from, const std::string& to) {
        const std::string oldPrefix = from + "/";
        const std::string newPrefix = to + "/";
        std::vector<std::pair<std::string, int>> moved;
        for (const auto& [path, wd] : m_wdOf) {
            if (path.compare(0, oldPrefix.size(), oldPrefix) == 0)
                moved.emplace_back(path, wd);
        }
        for (const auto& [path, wd] : moved) {
            std::string renamed = newPrefix + path.substr(oldPrefix.size());
            m_wdOf.erase(path);
            m_wdOf[renamed] = wd;
            m_dirs[wd] = std::move(renamed);
        }
    }

    int m_fd;
    int m_wakeFd;
    std::string m_root; // ends with "/"
    int m_rootWd;
    bool m_rootGone = false;
    bool m_readLately = false; // set by a read, cleared by the pause that follows it
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_reportRootGone{false};
    std::atomic<bool> m_reportLost{false};
    std::atomic<int> m_reportUnwatched{0};
    std::unordered_map<int, std::string> m_dirs; // watch → relative directory, "" or ending in "/"
    std::unordered_map<std::string, int> m_wdOf; // the reverse, for subdirectories
    std::optional<PendingMove> m_pendingMove;
    // Positions in the stream of events read from the descriptor, in bytes.
    std::uint64_t m_readEnd = 0;  // end of what has been read
    std::uint64_t m_consumed = 0; // end of what has been handled
    // Names reported by scans of created directories, with the position up to which their own
    // creation notice may still come; the same pairs in the order they were remembered.
    std::map<std::string, std::uint64_t> m_remembered;
    std::deque<std::pair<std::uint64_t, std::string>> m_rememberedOrder;
    // Markers asked for and not yet placed (guarded by m_markMutex), and placed ones waiting
    // for the reading to reach their position: (position, number).
    std::mutex m_markMutex;
    std::uint64_t m_lastMark = 0;
    std::vector<std::uint64_t> m_markRequests;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> m_marks;
};

} // namespace

std::unique_ptr<DirectoryChanges> DirectoryChanges::open(const std::string& root, std::string& error) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // The root may be a symbolic link to a directory: that directory is watched.
    const int rootWd = inotify_add_watch(fd, root.c_str(), kMask);
    if (rootWd < 0) {
        error = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        error = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    std::string normalized = root;
    if (normalized.empty() || normalized.back() != '/')
        normalized += '/';
    auto tree = std::make_unique<InotifyTree>(fd, wakeFd, std::move(normalized), rootWd);
    // Before the caller learns the watch has started, so that a change made in any directory
    // that exists by then is seen.
    tree->watchExisting();
    return tree;
}

} // namespace platform

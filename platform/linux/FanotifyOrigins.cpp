#include "platform/ChangeOrigins.h"
#include "platform/DirectoryEntries.h"
#include "platform/ProcessList.h"
#include "platform/linux/FanotifyEvents.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID 0x200 // Linux 6.5: a handle made the way fanotify makes its own
#endif

namespace platform {
namespace {

// Names and the child's own handle in every event; FAN_RENAME and the child's handle came with
// Linux 5.17, as did FAN_REPORT_TARGET_FID. The queue is not bounded: a burst in the tree must not
// cost the origins of changes not read yet, and the reader never waits on anything but the queue.
constexpr unsigned kInitFlags =
    FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE | FAN_REPORT_DFID_NAME_TARGET;
constexpr std::uint64_t kMask = FAN_CREATE | FAN_DELETE | FAN_MODIFY | FAN_ATTRIB | FAN_RENAME | FAN_ONDIR;
// A process's name and program are read again after this long: a process that execs another
// program changes both.
constexpr auto kIdentityFresh = std::chrono::milliseconds(50);
constexpr auto kIdentityKept = std::chrono::seconds(10);
// Directory levels a scan descends, at most: each level holds a descriptor while it is listed.
constexpr std::size_t kMaxScanDepth = 512;

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// A file handle as a map key: its type followed by its bytes, as they lie in struct file_handle.
std::string_view keyOf(const file_handle& handle) {
    return {reinterpret_cast<const char*>(&handle.handle_type),
            sizeof handle.handle_type + handle.handle_bytes};
}

// The handle of the open file `fd`; "" when the filesystem gives none.
std::string handleKeyOfFd(int fd) {
    alignas(file_handle) char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    int mountId = 0;
    for (int flags : {AT_EMPTY_PATH | AT_HANDLE_FID, AT_EMPTY_PATH}) {
        handle->handle_bytes = MAX_HANDLE_SZ;
        if (name_to_handle_at(fd, "", handle, &mountId, flags) == 0)
            return std::string(keyOf(*handle));
        if (errno != EINVAL)
            break;
    }
    return {};
}

// One fanotify group with a mark on the root's filesystem. Every directory of the tree is known
// by its file handle, with the handle of its parent and its name, so that an event's directory
// handle tells at once whether it lies in the tree, and the relative path follows from the
// chain of parents as it is at that event: a directory renamed later does not change it.
class FanotifyOrigins final : public ChangeOrigins {
public:
    FanotifyOrigins(int group, int wake, std::string root, dev_t device, std::string rootKey)
        : m_group(group), m_wake(wake), m_root(std::move(root)), m_device(device),
          m_rootKey(std::move(rootKey)) {}

    ~FanotifyOrigins() override {
        ::close(m_group);
        ::close(m_wake);
    }

    void scanTree() override { scanDirectory({}, m_rootKey); }

    bool waitReadable() override {
        for (;;) {
            if (m_stopped.load())
                return false;
            pollfd fds[2] = {{m_group, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (fds[1].revents != 0 || m_stopped.load())
                return false;
            if (fds[0].revents != 0)
                return true;
        }
    }

    bool drain(std::vector<ChangeOrigin>& batch) override {
        alignas(fanotify_event_metadata) char buffer[64 * 1024];
        ssize_t length = ::read(m_group, buffer, sizeof buffer);
        if (length <= 0)
            return false;
        linux_fanotify::forEachEvent(buffer, static_cast<std::size_t>(length),
                                     [&](const fanotify_event_metadata& event, const char* start) {
                                         if (event.vers == FANOTIFY_METADATA_VERSION)
                                             handle(event, start, batch);
                                     });
        return true;
    }

    bool pause(std::chrono::milliseconds time) override {
        pollfd wake{m_wake, POLLIN, 0};
        return ::poll(&wake, 1, static_cast<int>(time.count())) == 0 && !m_stopped.load();
    }

    void stop() override {
        m_stopped.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }

private:
    struct Dir {
        std::string parent; // handle key of the directory holding it
        std::string name;
    };

    // The info records of one event that matter here.
    struct Records {
        const file_handle* dir = nullptr; // the directory of the name
        const char* name = nullptr;
        const file_handle* oldDir = nullptr; // a rename's two names
        const char* oldName = nullptr;
        const file_handle* newDir = nullptr;
        const char* newName = nullptr;
        const file_handle* child = nullptr; // the object itself
    };

    static Records recordsOf(const fanotify_event_metadata& event, const char* start) {
        Records r;
        const char* info = start + event.metadata_len;
        const char* end = start + event.event_len;
        while (info + sizeof(fanotify_event_info_header) <= end) {
            const auto* header = reinterpret_cast<const fanotify_event_info_header*>(info);
            if (header->len < sizeof(fanotify_event_info_fid) || info + header->len > end)
                break;
            const auto* fid = reinterpret_cast<const fanotify_event_info_fid*>(info);
            const auto* handle = reinterpret_cast<const file_handle*>(fid->handle);
            const char* name = reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
            switch (header->info_type) {
            case FAN_EVENT_INFO_TYPE_DFID_NAME:
                r.dir = handle;
                r.name = name;
                break;
            case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
                r.oldDir = handle;
                r.oldName = name;
                break;
            case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
                r.newDir = handle;
                r.newName = name;
                break;
            case FAN_EVENT_INFO_TYPE_FID:
                r.child = handle;
                break;
            default:
                break;
            }
            info += header->len;
        }
        return r;
    }

    void handle(const fanotify_event_metadata& event, const char* start, std::vector<ChangeOrigin>& batch) {
        if (event.mask & FAN_Q_OVERFLOW) {
            batch.push_back({0, {}, nullptr});
            return;
        }
        const Records r = recordsOf(event, start);
        if ((event.mask & FAN_RENAME) && r.oldDir && r.newDir)
            renamed(event, r, batch);
        else if (r.dir && r.name)
            changed(event, r, batch);
    }

    void changed(const fanotify_event_metadata& event, const Records& r, std::vector<ChangeOrigin>& batch) {
        const std::string_view dirKey = keyOf(*r.dir);
        std::string path;
        if (!pathOf(dirKey, path))
            return; // outside the tree: the common case on a busy filesystem, and a cheap one
        const bool itself = std::strcmp(r.name, ".") == 0; // a change of a directory itself
        if (itself) {
            if (path.empty())
                return; // the root's own attributes
        } else {
            path = childName(path, r.name);
        }
        if ((event.mask & FAN_ONDIR) && !itself && r.child) {
            // A directory made and removed again before this was read comes as one event with
            // both bits: it is gone either way.
            if (event.mask & FAN_DELETE) {
                if (const auto gone = m_dirs.find(keyOf(*r.child)); gone != m_dirs.end())
                    m_dirs.erase(gone);
            } else if (event.mask & FAN_CREATE) {
                m_dirs.insert_or_assign(std::string(keyOf(*r.child)), Dir{std::string(dirKey), r.name});
            }
        }
        std::uint8_t kinds = 0;
        if (event.mask & FAN_CREATE)
            kinds |= OriginCreated;
        if (event.mask & FAN_DELETE)
            kinds |= OriginDeleted;
        if (event.mask & (FAN_MODIFY | FAN_ATTRIB))
            kinds |= OriginModified;
        if (kinds != 0)
            batch.push_back({kinds, std::move(path), identity(event.pid)});
    }

    void renamed(const fanotify_event_metadata& event, const Records& r, std::vector<ChangeOrigin>& batch) {
        std::string from;
        std::string to;
        const bool fromTree = pathOf(keyOf(*r.oldDir), from);
        const bool toTree = pathOf(keyOf(*r.newDir), to);
        if (!fromTree && !toTree)
            return;
        if ((event.mask & FAN_ONDIR) && r.child) {
            const std::string key(keyOf(*r.child));
            if (toTree) {
                const bool known = m_dirs.contains(key);
                m_dirs.insert_or_assign(key, Dir{std::string(keyOf(*r.newDir)), r.newName});
                if (!known)
                    scanDirectory(childName(to, r.newName), key); // what it holds came with it
            } else {
                m_dirs.erase(key); // what lies below it is found outside the tree from now on
            }
        }
        const auto process = identity(event.pid);
        if (fromTree)
            batch.push_back({OriginMovedFrom, childName(from, r.oldName), process});
        if (toTree)
            batch.push_back({OriginMovedTo, childName(to, r.newName), process});
    }

    // The path of a directory relative to the root ("" for the root); false when it is not in
    // the tree. A directory whose parent has left the tree is forgotten on the way.
    bool pathOf(std::string_view key, std::string& path) {
        if (key == m_rootKey) {
            path.clear();
            return true;
        }
        auto it = m_dirs.find(key);
        if (it == m_dirs.end())
            return false;
        // Read for every change of the tree: the chain of names is kept between calls.
        m_chain.clear();
        for (std::size_t depth = 0; depth < 4096; ++depth) {
            m_chain.push_back(&it->second.name);
            if (it->second.parent == m_rootKey) {
                path.clear();
                for (auto n = m_chain.rbegin(); n != m_chain.rend(); ++n) {
                    if (!path.empty())
                        path += '/';
                    path += **n;
                }
                return true;
            }
            const auto parent = m_dirs.find(it->second.parent);
            if (parent == m_dirs.end()) {
                m_dirs.erase(it);
                return false;
            }
            it = parent;
        }
        return false;
    }

    // Learns every directory below the open directory `fd` (which it takes), on the root's
    // filesystem, without following links.
    void scanBelow(int fd, const std::string& key) {
        struct Level {
            DIR* dir;
            std::string key;
        };
        std::vector<Level> levels;
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return;
        if (DIR* dir = ::fdopendir(own))
            levels.push_back({dir, key});
        else
            ::close(own);
        while (!levels.empty() && !m_stopped.load()) {
            DIR* dir = levels.back().dir;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                ::closedir(dir);
                levels.pop_back();
                continue;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
                continue;
            const int child =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            struct stat st {};
            std::string childKey;
            if (::fstat(child, &st) == 0 && st.st_dev == m_device)
                childKey = handleKeyOfFd(child);
            if (childKey.empty()) {
                ::close(child);
                continue;
            }
            m_dirs.insert_or_assign(childKey, Dir{levels.back().key, entry->d_name});
            DIR* below = levels.size() < kMaxScanDepth ? ::fdopendir(child) : nullptr;
            if (below == nullptr) {
                ::close(child);
                continue;
            }
            levels.push_back({below, std::move(childKey)});
        }
        for (Level& level : levels)
            ::closedir(level.dir);
    }

    // Scans the directory of the tree at `path` ("" for the root) when it still is the one
    // whose handle is `key`. Nothing of the tree is kept open between scans: an open directory
    // would keep the watcher from learning that the root is gone.
    void scanDirectory(const std::string& path, const std::string& key) {
        // The root may be a symbolic link to the directory, as it was given.
        const int fd = path.empty() ? ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : ::open((m_root + "/" + path).c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return; // gone again already
        if (handleKeyOfFd(fd) == key)
            scanBelow(fd, key);
        ::close(fd);
    }

    // Who process `pid` is, read when its change is read; a process gone meanwhile keeps what
    // was last read of it.
    std::shared_ptr<const ProcessIdentity> identity(int pid) {
        if (pid <= 0)
            return nullptr;
        const auto now = std::chrono::steady_clock::now();
        auto& known = m_processes[pid];
        if (known.identity && now - known.readAt < kIdentityFresh)
            return known.identity;
        std::string name = nameOfPid(pid);
        std::string executable = executableOfPid(pid);
        if (name.empty() && executable.empty() && known.identity)
            return known.identity;
        known.identity = std::make_shared<const ProcessIdentity>(
            ProcessIdentity{pid, std::move(name), std::move(executable)});
        known.readAt = now;
        if (++m_identityReads % 1024 == 0)
            std::erase_if(m_processes,
                          [now](const auto& p) { return now - p.second.readAt > kIdentityKept; });
        return known.identity;
    }

    struct KnownProcess {
        std::shared_ptr<const ProcessIdentity> identity;
        std::chrono::steady_clock::time_point readAt{};
    };

    int m_group;
    int m_wake;
    std::string m_root;
    dev_t m_device;
    std::string m_rootKey;
    std::atomic<bool> m_stopped{false};
    std::unordered_map<std::string, Dir, KeyHash, std::equal_to<>> m_dirs; // the tree but its root
    std::unordered_map<int, KnownProcess> m_processes;
    std::vector<const std::string*> m_chain; // pathOf's names, the directory's own first
    std::uint64_t m_identityReads = 0;
};

std::string reasonOf(int error) {
    if (error == EPERM)
        return "fanotify needs root";
    if (error == EINVAL)
        return "the kernel cannot report names and renames to fanotify (Linux 5.17 or later needed)";
    return std::strerror(error);
}

} // namespace

std::unique_ptr<ChangeOrigins> ChangeOrigins::open(const std::string& root, std::string& error) {
    const int group = fanotify_init(kInitFlags, O_RDONLY | O_CLOEXEC);
    if (group < 0) {
        error = reasonOf(errno);
        return nullptr;
    }
    // The root is not kept open (see scanDirectory); a symbolic link to it is followed, once.
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    std::string rootKey;
    int wake = -1;
    if (rootFd < 0 || ::fstat(rootFd, &st) != 0 || (rootKey = handleKeyOfFd(rootFd)).empty()) {
        error = rootFd < 0 ? std::strerror(errno) : "the filesystem gives no file handles";
    } else if ((wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) < 0 ||
               fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMask, rootFd, nullptr) != 0) {
        error = reasonOf(errno);
    }
    if (rootFd >= 0)
        ::close(rootFd);
    if (!error.empty()) {
        if (wake >= 0)
            ::close(wake);
        ::close(group);
        return nullptr;
    }
    std::string path = root;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return std::make_unique<FanotifyOrigins>(group, wake, std::move(path), st.st_dev, std::move(rootKey));
}

} // namespace platform

#include "platform/linux/ProcessEventSources.h"

#include "platform/linux/FanotifyEvents.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

constexpr std::uint64_t kDirectoryMask =
    FAN_OPEN_EXEC | FAN_EVENT_ON_CHILD | FAN_CREATE | FAN_MOVED_TO | FAN_ONDIR;

// fanotify notices of programs executed from the folders of a tree, which a user without any
// privilege may hear: one inode mark per folder, added for folders as they appear. The kernel
// tells such a listener which file was executed, not by whom (its pid reads 0), and tells it
// when the exec opens the file, before the process runs it.
class ExecNotices final : public NoticeSource {
public:
    ExecNotices(int group, int wakeFd, std::string root)
        : NoticeSource(group, wakeFd), m_root(std::move(root)) {}

    // Marks every folder of the tree; false when one could not be marked.
    bool markAll() {
        m_folders.clear();
        markTree(m_root);
        return m_complete;
    }

    bool complete() const override { return m_complete; }
    bool noticesPrecedeExec() const override { return true; }

private:
    static constexpr std::size_t kMaxExecs = 4096;

    bool drain() override {
        alignas(fanotify_event_metadata) char buffer[8192];
        bool relevant = false;
        for (;;) {
            const ssize_t received = read(m_fd, buffer, sizeof buffer);
            if (received <= 0) {
                if (received < 0 && errno == EINTR)
                    continue;
                return relevant;
            }
            linux_fanotify::forEachEvent(buffer, static_cast<std::size_t>(received),
                                         [&](const fanotify_event_metadata& event, const char* start) {
                if (event.mask & FAN_Q_OVERFLOW) {
                    // Folders may have come unmarked: all are marked again, and any process
                    // may have executed a program meanwhile.
                    markAll();
                    m_lost = relevant = true;
                } else if ((event.mask & (FAN_CREATE | FAN_MOVED_TO)) && (event.mask & FAN_ONDIR)) {
                    markNewFolder(event, start);
                    // A program may have run from the folder before its mark.
                    m_lost = relevant = true;
                } else if (event.mask & FAN_OPEN_EXEC) {
                    relevant = true;
                    if (event.pid > 0 && m_execs.size() < kMaxExecs)
                        m_execs.push_back(event.pid);
                    else
                        m_lost = true; // who executed it is not told: any process may have
                }
            });
        }
    }

    // The folder a notice names is its parent's handle and its own name.
    void markNewFolder(const fanotify_event_metadata& event, const char* start) {
        const char* info = start + event.metadata_len;
        const char* end = start + event.event_len;
        while (info + sizeof(fanotify_event_info_header) <= end) {
            fanotify_event_info_header header{};
            std::memcpy(&header, info, sizeof header);
            if (header.len == 0 || info + header.len > end)
                break;
            if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
                const char* fsid = info + offsetof(fanotify_event_info_fid, fsid);
                const char* handleStart = info + sizeof(fanotify_event_info_fid);
                file_handle handle{};
                std::memcpy(&handle, handleStart, sizeof handle);
                const char* handleBytes = handleStart + sizeof(file_handle);
                const std::string key = keyOf(fsid, handle.handle_type, handleBytes, handle.handle_bytes);
                const char* name = handleBytes + handle.handle_bytes;
                const auto parent = m_folders.find(key);
                if (parent == m_folders.end() || name >= info + header.len)
                    markAll(); // a parent not known by its handle: every folder again
                else
                    markTree(parent->second + "/" + name);
                return;
            }
            info += header.len;
        }
        markAll();
    }

    static std::string keyOf(const void* fsid, int type, const void* bytes, unsigned size) {
        std::string key(static_cast<const char*>(fsid), sizeof(__kernel_fsid_t));
        key.append(reinterpret_cast<const char*>(&type), sizeof type);
        key.append(static_cast<const char*>(bytes), size);
        return key;
    }

    // Marks `folder` and every folder below it, without following links.
    void markTree(const std::string& top) {
        std::vector<std::string> folders{top};
        while (!folders.empty()) {
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            if (!mark(folder))
                continue;
            DIR* dir = opendir(folder.c_str());
            if (dir == nullptr) {
                m_complete = m_complete && (errno == ENOENT || errno == ENOTDIR);
                continue;
            }
            while (const dirent* entry = readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                bool isFolder = entry->d_type == DT_DIR;
                const std::string path = folder + "/" + std::string(name);
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isFolder = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                if (isFolder)
                    folders.push_back(path);
            }
            closedir(dir);
        }
    }

    bool mark(const std::string& folder) {
        if (fanotify_mark(m_fd, FAN_MARK_ADD | FAN_MARK_ONLYDIR | FAN_MARK_DONT_FOLLOW, kDirectoryMask,
                          AT_FDCWD, folder.c_str()) != 0) {
            // A folder gone meanwhile needs no mark; any other failure leaves execs unheard.
            m_complete = m_complete && (errno == ENOENT || errno == ENOTDIR);
            return false;
        }
        struct statfs fs {};
        alignas(file_handle) char handleBuffer[sizeof(file_handle) + MAX_HANDLE_SZ];
        auto* handle = reinterpret_cast<file_handle*>(handleBuffer);
        handle->handle_bytes = MAX_HANDLE_SZ;
        int mountId = 0;
        if (statfs(folder.c_str(), &fs) == 0 &&
            name_to_handle_at(AT_FDCWD, folder.c_str(), handle, &mountId, 0) == 0)
            m_folders[keyOf(&fs.f_fsid, handle->handle_type, handle->f_handle, handle->handle_bytes)] =
                folder;
        return true;
    }

    std::string m_root;
    std::unordered_map<std::string, std::string> m_folders; // the marked folders by their handles
    bool m_complete = true;
};

} // namespace

std::unique_ptr<ProcessEvents> openExecNotices(const std::string& folder) {
    if (folder.empty())
        return nullptr;
    const int group = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME,
                                    O_RDONLY | O_LARGEFILE);
    if (group < 0)
        return nullptr;
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        close(group);
        return nullptr;
    }
    auto notices = std::make_unique<ExecNotices>(group, wakeFd, folder);
    if (!notices->markAll())
        return nullptr; // some folder cannot be heard: polling alone finds what runs there
    return notices;
}

} // namespace platform

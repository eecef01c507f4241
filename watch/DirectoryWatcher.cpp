#include "watch/DirectoryWatcher.h"

#include <QFileInfo>

#include <algorithm>

namespace watch {
namespace {

constexpr std::uint32_t kNameChanges = 0x1 | 0x2; // file and directory names
constexpr std::uint32_t kContentChanges = 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100;

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return it != text.end() || part.empty();
}

bool isDirectory(const std::string& path) {
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).isDir();
}

} // namespace

DirectoryWatcher::~DirectoryWatcher() {
    stop();
}

std::mutex& DirectoryWatcher::changeCallbackLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string> DirectoryWatcher::splitItems(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        items.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    if (items.back().empty())
        items.pop_back();
    return items;
}

std::optional<std::string> DirectoryWatcher::start(const std::string& root, ChangeCallback callback,
                                                   const WatchOptions& options, std::string* error) {
    stop();
    m_excludedDirectories.clear();
    m_excludedEndings.clear();
    if (root.empty()) {
        if (error)
            *error = "no path";
        return std::nullopt;
    }
    std::string path = root;
    if (path.back() != '\\' && path.back() != '/')
        path += '/';
    std::string why;
    auto changes = platform::DirectoryChanges::open(path, why);
    if (!changes) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    m_subtree = options.subtree.value_or(true);
    m_filter = options.notifyFilter.value_or(0x17F);
    if (options.excludedDirectories) {
        for (const std::string& item : splitItems(*options.excludedDirectories)) {
            if (isDirectory(path + item))
                m_excludedDirectories.push_back(path + item);
        }
    }
    if (options.excludedEndings) {
        for (const std::string& item : splitItems(*options.excludedEndings)) {
            if (!item.empty() && item.front() == '.')
                m_excludedEndings.push_back(item);
        }
    }
    m_root = path;
    m_callback = std::move(callback);
    m_changes = std::move(changes);
    m_queue.clear();
    m_readerDone = false;
    m_stopping = false;
    m_reader = std::thread([this] { readLoop(); });
    m_handler = std::thread([this] { handleLoop(); });
    return path;
}

bool DirectoryWatcher::stop() {
    if (!m_changes)
        return false;
    m_changes->stop();
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueReady.notify_all();
    if (m_reader.joinable())
        m_reader.join();
    if (m_handler.joinable())
        m_handler.join();
    m_changes.reset();
    m_queue.clear();
    return true;
}

void DirectoryWatcher::readLoop() {
    for (;;) {
        std::vector<platform::ChangeRecord> batch;
        const bool more = m_changes->wait(batch);
        {
            std::lock_guard lock(m_queueMutex);
            if (!batch.empty())
                m_queue.push_back(std::move(batch));
            m_readerDone = !more;
        }
        m_queueReady.notify_one();
        if (!more)
            return;
    }
}

bool DirectoryWatcher::passesFilter(platform::ChangeAction action) const {
    switch (action) {
    case platform::ChangeAction::Added:
    case platform::ChangeAction::Removed:
    case platform::ChangeAction::RenamedOld:
    case platform::ChangeAction::RenamedNew:
        return (m_filter & kNameChanges) != 0;
    case platform::ChangeAction::Modified:
    case platform::ChangeAction::WrittenClosed:
        return (m_filter & kContentChanges) != 0;
    case platform::ChangeAction::Lost:
        return true;
    }
    return true;
}

std::string DirectoryWatcher::filtered(const std::string& name) const {
    std::string result = m_root + name;
    if (!m_excludedEndings.empty()) {
        const std::size_t slash = result.find_last_of('/');
        const std::string fileName = slash == std::string::npos ? result : result.substr(slash + 1);
        for (const std::string& ending : m_excludedEndings) {
            if (endsWith(result, ending) || (ending == ".*" && fileName.find('.') != std::string::npos))
                return {};
        }
    }
    for (const std::string& dir : m_excludedDirectories) {
        if (containsIgnoringCase(result, dir))
            return {};
    }
    return result;
}

void DirectoryWatcher::handleLoop() {
    for (;;) {
        std::vector<platform::ChangeRecord> batch;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueReady.wait(lock, [this] { return !m_queue.empty() || m_readerDone || m_stopping; });
            if (m_stopping)
                return;
            if (m_queue.empty()) {
                lock.unlock();
                // The reader ends by itself only when the root is gone.
                if (m_problem) {
                    auto report = m_changes->takeReport();
                    report.rootGone = true;
                    m_problem(report);
                }
                return;
            }
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        bool lost = false;
        for (const platform::ChangeRecord& record : batch) {
            lost |= record.action == platform::ChangeAction::Lost;
            if (!passesFilter(record.action))
                continue;
            if (!m_subtree && record.name.find('/') != std::string::npos)
                continue;
            const std::string path =
                record.action == platform::ChangeAction::Lost ? m_root : filtered(record.name);
            if (path.empty())
                continue;
            std::lock_guard callbackLock(changeCallbackLock());
            m_callback(path, record.action);
        }
        if (m_problem) {
            const auto report = m_changes->takeReport();
            if (lost || report.eventsLost || report.unwatchedDirectories > 0 || report.rootGone) {
                auto told = report;
                told.eventsLost |= lost;
                m_problem(told);
            }
        }
    }
}

} // namespace watch

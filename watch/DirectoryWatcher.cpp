/*
 * Watches one directory tree with two threads per watch. A reader thread moves each batch of
 * platform notifications into a bounded, mutex-guarded deque, and a handler thread takes the
 * batches off, keeps a TreeSnapshot in step, filters each record through the watch's Rules and
 * calls the callbacks under one process-wide lock. start builds the Rules, opens the notifications
 * and launches both threads; stop only flags the Run, empties its queue and parks it in m_stopped,
 * where reapStopped, joinStopped or the destructor join it later. When records overflow, a Lost
 * record makes the handler rescan and request a marker; until that marker comes back, records that
 * tell the snapshot nothing new are dropped.
 */
#include "watch/DirectoryWatcher.h"

#include "watch/TreeSnapshot.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

namespace watch {
namespace {

// A filter lets name records through when it shares any bit with kNameChanges, and content records
// when it shares any bit with kContentChanges (see Rules::passes).
constexpr std::uint32_t kNameChanges = 0x1 | 0x2; // file and directory names
constexpr std::uint32_t kContentChanges = 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100;

// The size check comes first, so the offset given to compare never wraps around when the ending is
// longer than the text.
bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Only A to Z are folded; every other byte, including those of multi-byte characters, is compared
// unchanged.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty part always counts as found: std::search returns text.end() for an empty text, so the
// second test is needed for that case.
bool containsIgnoringCase(const std::string& text, const std::string& part) {
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return it != text.end() || part.empty();
}

bool isDirectory(const std::string& path) {
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).isDir();
}

// The shape enqueue gives a drop: a batch holding exactly one Lost record, which is never counted
// in `queued`.
bool isLostMarker(const std::vector<platform::ChangeRecord>& batch) {
    return batch.size() == 1 && batch.front().action == platform::ChangeAction::Lost;
}

} // namespace

// One watch: its notifications, the queue between its two threads and the threads themselves.
// A stopped watch lives on, apart from the watcher's current one, until its threads are joined.
struct DirectoryWatcher::Run {
    std::unique_ptr<platform::DirectoryChanges> changes;
    std::shared_ptr<const Rules> rules;
    ChangeCallback callback;
    ChangeCallback recovery;
    ProblemCallback problem;
    // At least 1 after start, so `room` in enqueue can reach zero only when the queue really holds
    // records.
    std::size_t queueLimit = kQueueLimit;

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::vector<platform::ChangeRecord>> queue; // guarded by mutex
    std::size_t queued = 0;                                // records in queue, lost markers aside
    bool readerDone = false;                               // guarded by mutex
    std::atomic<bool> stopping{false};
    // Each loop decrements this once as its last step, so finished() is true only when both
    // threads are past any use of the Run.
    std::atomic<int> threadsRunning{2};
    std::thread reader;
    std::thread handler;

    bool finished() const { return threadsRunning.load() == 0; }
    void join() {
        if (reader.joinable())
            reader.join();
        if (handler.joinable())
            handler.join();
    }
    // Puts what fits of a batch into the queue (keeping the two names of a rename together);
    // the rest is dropped and stands as one record of lost changes. Markers are never dropped:
    // they are few, and the handler waits for them. Called with mutex held.
    void enqueue(std::vector<platform::ChangeRecord> batch) {
        // Example: limit 4, queued 2, batch [Added a, RenamedOld b, RenamedNew c]. Room 2 keeps a
        // and b; c is dropped, b is popped so no half rename is queued, and the queue gets [a]
        // followed by a Lost marker.
        std::size_t room = queued < queueLimit ? queueLimit - queued : 0;
        std::vector<platform::ChangeRecord> kept;
        std::vector<platform::ChangeRecord> markersAfter; // markers behind what was dropped
        bool dropped = false;
        for (platform::ChangeRecord& record : batch) {
            if (record.action == platform::ChangeAction::Marker) {
                (dropped ? markersAfter : kept).push_back(std::move(record));
            } else if (!dropped && room > 0) {
                kept.push_back(std::move(record));
                --room;
            } else if (!dropped) {
                dropped = true;
                // The handler pairs a RenamedOld only with the RenamedNew right after it, so an
                // old name whose partner was dropped would stand alone.
                if (!kept.empty() && kept.back().action == platform::ChangeAction::RenamedOld)
                    kept.pop_back();
            }
        }
        const auto push = [this](std::vector<platform::ChangeRecord>&& records) {
            if (records.empty())
                return;
            queued += records.size();
            queue.push_back(std::move(records));
        };
        push(std::move(kept));
        // A Lost marker directly after another adds nothing, since one rescan covers both losses.
        if (dropped && (queue.empty() || !isLostMarker(queue.back())))
            queue.push_back({{platform::ChangeAction::Lost, {}}});
        // Markers met after the drop go behind the Lost marker, keeping their order relative to
        // it.
        push(std::move(markersAfter));
    }
};

DirectoryWatcher::DirectoryWatcher() = default;

DirectoryWatcher::~DirectoryWatcher() {
    stop();
    joinStopped();
}

std::mutex& DirectoryWatcher::changeCallbackLock() {
    // One mutex for every watcher in the process, so no two change callbacks ever run at once.
    static std::mutex lock;
    return lock;
}

// Example: "a|b|" gives "a", "b" and a final empty item that is popped; "" gives no item; "a||b"
// keeps the empty middle item.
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
    // A start forgets the exclusion lists of the last one, whether it succeeds or not.
    if (m_rules) {
        auto cleared = std::make_shared<Rules>();
        cleared->root = m_root;
        m_rules = std::move(cleared);
    }
    if (root.empty()) {
        if (error)
            *error = "no path";
        return std::nullopt;
    }
    std::string path = root;
    // The path is known to be non-empty here, so back() is valid.
    if (path.back() != '\\' && path.back() != '/')
        path += '/';
    std::string why;
    auto changes = platform::DirectoryChanges::open(path, why);
    if (!changes) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    auto rules = std::make_shared<Rules>();
    rules->subtree = options.subtree.value_or(true);
    rules->filter = options.notifyFilter.value_or(0x17F);
    if (options.excludedDirectories) {
        for (const std::string& item : splitItems(*options.excludedDirectories)) {
            // A directory item is kept only when it names an existing directory at start, and it
            // is stored as a full path under the root.
            if (isDirectory(path + item))
                rules->excludedDirectories.push_back(path + item);
        }
    }
    if (options.excludedEndings) {
        for (const std::string& item : splitItems(*options.excludedEndings)) {
            // An ending item that does not start with "." is ignored.
            if (!item.empty() && item.front() == '.')
                rules->excludedEndings.push_back(item);
        }
    }
    rules->root = path;
    m_root = path;
    m_rules = rules;

    auto run = std::make_unique<Run>();
    run->changes = std::move(changes);
    run->rules = std::move(rules);
    run->callback = std::move(callback);
    run->problem = m_problem;
    run->recovery = m_recovery ? m_recovery : run->callback;
    run->queueLimit = std::max<std::size_t>(options.queueLimit.value_or(kQueueLimit), 1);
    // The threads hold a reference to the heap Run; moving the unique_ptr into m_run or m_stopped
    // does not move the Run, and it is destroyed only after both threads are joined.
    Run& r = *run;
    r.reader = std::thread([&r] { readLoop(r); });
    r.handler = std::thread([&r] { handleLoop(r); });
    m_run = std::move(run);
    return path;
}

bool DirectoryWatcher::stop() {
    // Reaping first keeps m_stopped from growing across repeated starts and stops.
    reapStopped();
    if (!m_run)
        return false;
    m_run->changes->stop();
    {
        std::lock_guard lock(m_run->mutex);
        m_run->stopping = true;
        // Emptying the queue under the mutex means the handler finds nothing more to deliver; the
        // reader also stops enqueueing once `stopping` is set.
        m_run->queue.clear();
        m_run->queued = 0;
    }
    // Wakes a handler blocked in wait so it sees `stopping` and leaves.
    m_run->ready.notify_all();
    m_stopped.push_back(std::move(m_run));
    return true;
}

void DirectoryWatcher::joinStopped() {
    for (auto& run : m_stopped)
        run->join();
    m_stopped.clear();
}

// Joins the stopped watches whose threads have ended already, which never waits.
void DirectoryWatcher::reapStopped() {
    // Only runs whose loops have both ended are joined, so this never blocks.
    std::erase_if(m_stopped, [](const std::unique_ptr<Run>& run) {
        if (!run->finished())
            return false;
        run->join();
        return true;
    });
}

void DirectoryWatcher::readLoop(Run& run) {
    for (;;) {
        std::vector<platform::ChangeRecord> batch;
        const bool more = run.changes->wait(batch);
        {
            std::lock_guard lock(run.mutex);
            if (!batch.empty() && !run.stopping)
                run.enqueue(std::move(batch));
            // Set under the mutex together with the last batch, so the handler's wait predicate
            // cannot miss it.
            run.readerDone = !more;
        }
        run.ready.notify_one();
        if (!more)
            break;
    }
    --run.threadsRunning;
}

bool DirectoryWatcher::Rules::passes(platform::ChangeAction action) const {
    switch (action) {
    case platform::ChangeAction::Added:
    case platform::ChangeAction::Removed:
    case platform::ChangeAction::RenamedOld:
    case platform::ChangeAction::RenamedNew:
        return (filter & kNameChanges) != 0;
    case platform::ChangeAction::Modified:
    case platform::ChangeAction::WrittenClosed:
        return (filter & kContentChanges) != 0;
    // A Lost record passes whatever the filter is; markers are consumed by the handler and never
    // delivered.
    case platform::ChangeAction::Lost:
        return true;
    case platform::ChangeAction::Marker:
        return false;
    }
    return true;
}

std::string DirectoryWatcher::Rules::filtered(const std::string& name) const {
    std::string result = root + name;
    if (!excludedEndings.empty()) {
        const std::size_t slash = result.find_last_of('/');
        const std::string fileName = slash == std::string::npos ? result : result.substr(slash + 1);
        for (const std::string& ending : excludedEndings) {
            // endsWith is case-sensitive, so ".tmp" does not drop "a.TMP"; ".*" drops any name
            // whose last component contains a dot.
            if (endsWith(result, ending) || (ending == ".*" && fileName.find('.') != std::string::npos))
                return {};
        }
    }
    for (const std::string& dir : excludedDirectories) {
        // Directory exclusion is a case-insensitive substring match anywhere in the full path.
        if (containsIgnoringCase(result, dir))
            return {};
    }
    return result;
}

std::string DirectoryWatcher::filtered(const std::string& name) const {
    // Before any start, a default Rules with an empty root and no exclusions returns the name
    // unchanged.
    return m_rules ? m_rules->filtered(name) : Rules{}.filtered(name);
}

void DirectoryWatcher::handleLoop(Run& run) {
    const Rules& rules = *run.rules;
    // A report is passed on only when it holds something; the lost flag of the batch is merged
    // into it.
    const auto tell = [&run](platform::DirectoryChanges::Report report, bool lost) {
        report.eventsLost |= lost;
        if (run.problem && (report.eventsLost || report.unwatchedDirectories > 0 || report.rootGone))
            run.problem(report);
    };
    // What the walk of the tree at the start met is told at once.
    tell(run.changes->takeReport(), false);
    const auto stopped = [&run] { return run.stopping.load(); };
    TreeSnapshot snapshot(rules.root);
    // The snapshot is taken on this thread, and `stopped` lets a stop cut the walk short.
    snapshot.take(stopped);
    // After a rescan, the records up to the marker placed at its end may only repeat what it
    // found: those are checked against the snapshot and dropped when they tell nothing new.
    std::optional<std::string> awaitedMarker;
    const auto deliver = [&](const platform::ChangeRecord& record, const ChangeCallback& callback) {
        if (!rules.passes(record.action))
            return;
        // A name holding "/" lies in a subdirectory, which a watch without subtree ignores.
        if (!rules.subtree && record.name.find('/') != std::string::npos)
            return;
        const std::string path =
            record.action == platform::ChangeAction::Lost ? rules.root : rules.filtered(record.name);
        if (path.empty())
            return;
        // `stopping` is checked again after the lock is taken, since a stop may have come while
        // waiting for it.
        std::lock_guard callbackLock(changeCallbackLock());
        if (!run.stopping)
            callback(path, record.action);
    };
    for (;;) {
        std::vector<platform::ChangeRecord> batch;
        {
            std::unique_lock lock(run.mutex);
            run.ready.wait(lock, [&run] { return !run.queue.empty() || run.readerDone || run.stopping; });
            if (run.stopping)
                break;
            // An empty queue with the predicate satisfied and no stop means the reader has ended
            // by itself.
            if (run.queue.empty()) {
                lock.unlock();
                // The reader ends by itself only when the root is gone.
                if (run.problem) {
                    auto report = run.changes->takeReport();
                    report.rootGone = true;
                    run.problem(report);
                }
                break;
            }
            batch = std::move(run.queue.front());
            run.queue.pop_front();
            // Lost markers were never added to `queued`, so they are not subtracted either.
            if (!isLostMarker(batch))
                run.queued -= batch.size();
        }
        bool lost = false;
        for (std::size_t i = 0; i < batch.size() && !run.stopping; ++i) {
            const platform::ChangeRecord& record = batch[i];
            switch (record.action) {
            case platform::ChangeAction::Marker:
                // Markers other than the awaited one are skipped without effect.
                if (awaitedMarker == record.name)
                    awaitedMarker.reset();
                continue;
            case platform::ChangeAction::Lost: {
                lost = true;
                deliver(record, run.callback);
                const auto found = snapshot.rescan(stopped);
                // The marker is requested after the rescan, so every record queued before it may
                // repeat what the rescan saw.
                awaitedMarker = std::to_string(run.changes->mark());
                for (const platform::ChangeRecord& change : found)
                    deliver(change, run.recovery);
                continue;
            }
            case platform::ChangeAction::RenamedOld:
                // The two names of a rename come together.
                if (i + 1 < batch.size() && batch[i + 1].action == platform::ChangeAction::RenamedNew) {
                    const bool news = snapshot.applyRename(record.name, batch[i + 1].name);
                    // While a marker is awaited, a rename the snapshot already reflects is
                    // dropped.
                    if (news || !awaitedMarker) {
                        deliver(record, run.callback);
                        deliver(batch[i + 1], run.callback);
                    }
                    ++i;
                    continue;
                }
                break;
            default:
                break;
            }
            // A lone RenamedOld falls through to here and is applied as a single record.
            if (snapshot.apply(record) || !awaitedMarker)
                deliver(record, run.callback);
        }
        if (run.stopping)
            break;
        // Reported after each batch, so a rescan's loss is told once per batch.
        tell(run.changes->takeReport(), lost);
    }
    --run.threadsRunning;
}

} // namespace watch

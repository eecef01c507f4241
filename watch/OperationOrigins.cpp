#include "watch/OperationOrigins.h"

#include "watch/OriginTable.h"

#include <atomic>
#include <thread>

namespace watch {
namespace {

// What the system reports is let pile up this long between reads: a reader asleep on the queue is
// woken for nearly every change of the filesystem, in the tree or not, and each wake-up is paid
// by the process making the change. A record whose origin is still queued reads it itself (see
// take), so the tree's changes are not kept waiting.
constexpr std::chrono::milliseconds kGatherPause{20};

} // namespace

// One watch's origins: the system's reports, the table they wait in, and the reader's thread.
struct OperationOrigins::Session {
    std::string root;
    std::unique_ptr<platform::ChangeOrigins> source;
    std::atomic<bool> finished{false};
    std::mutex mutex; // guards the table and reading the source
    OriginTable table;
    std::vector<platform::ChangeOrigin> batch;
    std::thread reader;

    // Reads one buffer of what the system has queued into the table; false when nothing was
    // waiting. With mutex held.
    bool readSome() {
        batch.clear();
        if (!source->drain(batch))
            return false;
        table.add(batch);
        return true;
    }

    void run() {
        while (source->waitReadable()) {
            // The lock is let go between reads, so that a take never waits for a long burst.
            for (;;) {
                std::lock_guard lock(mutex);
                if (!readSome())
                    break;
            }
            if (!source->pause(kGatherPause))
                break;
        }
        finished.store(true);
    }
};

OperationOrigins::OperationOrigins() = default;

OperationOrigins::~OperationOrigins() {
    stop();
    joinStopped();
}

bool OperationOrigins::start(const std::string& root, std::string* error) {
    stop();
    std::string why;
    auto source = platform::ChangeOrigins::open(root, why);
    if (!source) {
        if (error)
            *error = why;
        return false;
    }
    // Before the caller goes on, like the watcher's own walk of the tree: every change made
    // once monitoring runs has its process.
    source->scanTree();
    auto session = std::make_shared<Session>();
    session->root = root;
    session->source = std::move(source);
    Session& s = *session;
    s.reader = std::thread([&s] { s.run(); });
    std::lock_guard lock(m_mutex);
    m_current = std::move(session);
    return true;
}

void OperationOrigins::stop() {
    reapStopped();
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = std::move(m_current);
    }
    if (!session)
        return;
    session->source->stop();
    m_stopped.push_back(std::move(session));
}

void OperationOrigins::joinStopped() {
    for (auto& session : m_stopped) {
        if (session->reader.joinable())
            session->reader.join();
    }
    m_stopped.clear();
}

// Joins the stopped sessions whose reader has ended already, which never waits.
void OperationOrigins::reapStopped() {
    std::erase_if(m_stopped, [](const std::shared_ptr<Session>& session) {
        if (!session->finished.load())
            return false;
        session->reader.join();
        return true;
    });
}

bool OperationOrigins::running() const {
    return current() != nullptr;
}

std::shared_ptr<OperationOrigins::Session> OperationOrigins::current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

OperationOrigins::Process OperationOrigins::take(platform::ChangeAction action, const std::string& path) {
    const auto session = current();
    if (!session)
        return nullptr;
    std::lock_guard lock(session->mutex);
    if (action == platform::ChangeAction::Lost) {
        session->table.clear();
        return nullptr;
    }
    if (!OriginTable::covers(action) || path.compare(0, session->root.size(), session->root) != 0)
        return nullptr;
    const std::string_view name = std::string_view(path).substr(session->root.size());
    auto match = session->table.take(action, name);
    // The system queues a change's origin before the watcher can read the change itself: what
    // is not here yet is still to be read.
    while (!match.found && session->readSome())
        match = session->table.take(action, name);
    return match.found ? match.process : session->table.merged(action, name);
}

} // namespace watch

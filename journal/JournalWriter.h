#pragma once

#include "log/LogStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace journal {

// Writes every row added to the log from now on to the system journal, one entry per row (see
// JournalEntry), on a thread of its own: whoever adds a row only queues a reference to it, so
// neither the workers nor the window ever wait for the journal.
class JournalWriter {
public:
    explicit JournalWriter(eventlog::LogStore& log);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Takes no more rows, writes the ones still queued and ends the thread. Called again, does
    // nothing.
    void stop();

    // Entries the journal took, and entries it refused (no journal running, say).
    std::uint64_t written() const { return m_written.load(std::memory_order_relaxed); }
    std::uint64_t refused() const { return m_refused.load(std::memory_order_relaxed); }

private:
    void post(const eventlog::CellBlock::Ref& row);
    void run();
    void write(const eventlog::CellBlock& row);

    eventlog::LogStore& m_log;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::vector<eventlog::CellBlock::Ref> m_queue;
    bool m_stopping = false;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_refused{0};
    std::thread m_thread; // last: started once everything it uses exists
};

} // namespace journal

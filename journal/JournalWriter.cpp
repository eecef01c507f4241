#include "journal/JournalWriter.h"

#include "journal/JournalEntry.h"

#include <QtGlobal>

#include <cstring>

namespace journal {

JournalWriter::JournalWriter(eventlog::LogStore& log)
    : m_log(log), m_thread([this] { run(); }) {
    m_log.setAppendListener([this](const eventlog::CellBlock::Ref& row) { post(row); });
}

JournalWriter::~JournalWriter() {
    stop();
}

void JournalWriter::stop() {
    // Once this returns no append is inside post(), and none will enter it.
    m_log.setAppendListener({});
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

void JournalWriter::post(const eventlog::CellBlock::Ref& row) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // The thread waits only on an empty queue: one wake-up per burst is enough.
        wake = m_queue.empty();
        m_queue.push_back(row);
    }
    if (wake)
        m_queued.notify_one();
}

void JournalWriter::run() {
    std::vector<eventlog::CellBlock::Ref> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // A stop still writes what was queued before it.
            if (m_queue.empty())
                return;
            batch.swap(m_queue);
        }
        for (const auto& row : batch)
            write(*row);
        batch.clear();
    }
}

void JournalWriter::write(const eventlog::CellBlock& row) {
    const JournalEntry entry(row);
    const int result = platform::SystemJournal::send(entry.fields());
    if (result >= 0) {
        m_written.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Said once: a journal that is not there refuses every entry alike.
    if (m_refused.fetch_add(1, std::memory_order_relaxed) == 0)
        qWarning("Quorvel: the system journal refused a log entry (%s); rows are still shown in the window",
                 std::strerror(-result));
}

} // namespace journal

#include "log/CsvExport.h"

#include "log/Gb18030.h"

#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace eventlog {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kPrefetchRows = 16;

} // namespace

std::string csvHeader() {
    std::string out;
    appendGb18030(out, "被操作类型,被操作时间,被操作文件,文件被改变,附加信息\r\n");
    return out;
}

void appendCsvLine(std::string& out, const CellTexts& cells) {
    out += '"';
    for (int i = 0; i < kExportedCellCount; ++i) {
        if (i > 0)
            out += "\",\"";
        appendGb18030QuotesDoubled(out, cells[static_cast<std::size_t>(i)]);
    }
    out += "\"\r\n";
}

int exportProgress(std::size_t done, std::size_t total) {
    if (total == 0)
        return 0;
    return static_cast<int>((static_cast<std::uint64_t>(done) * 2000 + total) /
                            (2 * static_cast<std::uint64_t>(total)));
}

namespace {

// Hands filled chunks to a writer thread, so that encoding the next chunk overlaps with
// writing the last one; at most two chunks wait at any time.
class ChunkWriter {
public:
    explicit ChunkWriter(QSaveFile& file) : m_file(file), m_thread([this] { run(); }) {}
    ~ChunkWriter() { finish(); }

    // False once a write has failed: the rest need not be encoded.
    bool push(std::string chunk) {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_queue.size() < 2 || m_failed; });
        if (m_failed)
            return false;
        m_queue.push_back(std::move(chunk));
        m_ready.notify_one();
        return true;
    }
    // Waits until everything queued is written; false when a write failed.
    bool finish() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_ready.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        return !m_failed;
    }

private:
    void run() {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closing; });
                if (m_queue.empty())
                    return;
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const bool ok = m_file.write(chunk.data(), static_cast<qint64>(chunk.size())) ==
                            static_cast<qint64>(chunk.size());
            std::lock_guard lock(m_mutex);
            m_failed = m_failed || !ok;
            m_space.notify_one();
        }
    }

    QSaveFile& m_file;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<std::string> m_queue;
    bool m_closing = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace

ExportResult exportCsv(const QString& path, const std::vector<CellBlock::Ref>& rows,
                       const std::function<void(int)>& progress, std::stop_token stop) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, false, path + ": " + file.errorString()};
    bool writing = true;
    bool stopped = false;
    {
        ChunkWriter writer(file);
        std::string chunk = csvHeader();
        chunk.reserve(kChunkBytes + 4096);
        int position = -1;
        for (std::size_t i = 0; i < rows.size() && writing; ++i) {
            // After a sort the rows' blocks lie all over memory; fetching a few rows ahead
            // hides most of the wait for them.
            if (i + kPrefetchRows < rows.size()) {
                const auto* ahead = reinterpret_cast<const char*>(&*rows[i + kPrefetchRows]);
                for (int line = 0; line < 4; ++line)
                    __builtin_prefetch(ahead + 64 * line);
            }
            appendCsvLine(chunk, rows[i]->all());
            if (chunk.size() >= kChunkBytes) {
                if (stop.stop_requested()) {
                    stopped = true;
                    break;
                }
                writing = writer.push(std::exchange(chunk, {}));
                chunk.reserve(kChunkBytes + 4096);
            }
            const int now = exportProgress(i + 1, rows.size());
            if (now != position && progress) {
                position = now;
                progress(now);
            }
        }
        if (writing && !stopped && !chunk.empty())
            writer.push(std::move(chunk));
        writing = writer.finish() && writing;
    }
    if (stopped) {
        file.cancelWriting();
        return {false, true, {}};
    }
    // QSaveFile's commit ignores a failure of its last flush, so that flush is made and checked
    // here: a full disk must not put a short file in place of a good one.
    if (!writing || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {false, false, path + ": " + reason};
    }
    if (!file.commit())
        return {false, false, path + ": " + file.errorString()};
    return {true, false, {}};
}

} // namespace eventlog

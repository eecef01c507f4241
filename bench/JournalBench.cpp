// Log rows written to the system journal: what it adds to the log's append path (the adding
// thread only queues the row), how many rows a second reach the journal, and what one entry
// would cost the adding thread if it were sent there directly. Needs a running journal;
// bench/run.sh gives it a private one where none runs.
#include "journal/JournalEntry.h"
#include "journal/JournalWriter.h"
#include "log/LogStore.h"
#include "log/OperationKind.h"
#include "support/Figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace eventlog;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 100'000;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::vector<std::string> paths() {
    std::vector<std::string> all;
    all.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        std::string p = "/home/user/projects/quorvel-data/sub" + std::to_string(i % 100) + "/file" + std::to_string(i);
        p.resize(60, 'x');
        all.push_back(std::move(p));
    }
    return all;
}

// Adds the burst to `log` and returns how long the adding thread took.
Clock::duration appendBurst(LogStore& log, const std::vector<std::string>& paths) {
    const auto start = Clock::now();
    for (const std::string& path : paths)
        log.append(CellTexts{kindText(OperationKind::Created), "2026年12月12日 10:00:00", path, "-",
                             "MD5: D41D8CD98F00B204E9800998ECF8427E"},
                   StatusImage::Created);
    return Clock::now() - start;
}

} // namespace

int main() {
    const std::vector<std::string> all = paths();

    // Best of three rounds, plain and with the writer taking turns, so that neither gets the
    // warmer heap or the quieter machine.
    double plainS = 1e9, withJournalS = 1e9, writtenS = 1e9;
    std::vector<CellBlock::Ref> rows;
    for (int round = 0; round < 3; ++round) {
        LogStore plain;
        plainS = std::min(plainS, seconds(appendBurst(plain, all)));

        LogStore log;
        journal::JournalWriter writer(log);
        const auto start = Clock::now();
        withJournalS = std::min(withJournalS, seconds(appendBurst(log, all)));
        writer.stop(); // returns once every queued row is written
        writtenS = std::min(writtenS, seconds(Clock::now() - start));
        if (writer.written() != static_cast<std::uint64_t>(kRows)) {
            std::fprintf(stderr, "the journal took %llu of %d entries (is a journal running?)\n",
                         static_cast<unsigned long long>(writer.written()), kRows);
            return 1;
        }
        rows = log.snapshot();
    }

    // A tenth of the entries sent by the adding thread itself, as it would be without the
    // writer's thread.
    const auto directStart = Clock::now();
    for (int i = 0; i < kRows / 10; ++i)
        platform::SystemJournal::send(journal::JournalEntry(*rows[static_cast<std::size_t>(i)]).fields());
    const double directS = seconds(Clock::now() - directStart);

    bench::figure("journal_append.plain_ns_per_row", plainS * 1e9 / kRows, "ns");
    bench::figure("journal_append.with_journal_ns_per_row", withJournalS * 1e9 / kRows, "ns");
    bench::figure("journal_write.rows_per_s", kRows / writtenS, "rows/s");
    bench::figure("journal_write.burst_100k_s", writtenS, "s");
    bench::figure("journal_direct_send.us_per_row", directS * 1e6 / (kRows / 10), "us");
    return 0;
}

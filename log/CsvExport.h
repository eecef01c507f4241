#pragma once

#include "log/LogRow.h"

#include <QString>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace eventlog {

inline constexpr const char* kExportFileName = "导出日志.csv";

struct ExportResult {
    bool ok = false;
    bool stopped = false; // a stop was requested; nothing was written
    QString error;        // the path and the system's reason, when not ok
};

// The export's bytes: the header line, then one line per row with the cells of the list's first
// five columns (not the operating process, so the file keeps its shape), each between double
// quotes (a quote inside a cell written twice), every line ended by CR LF, all in GB18030. Line
// breaks and commas inside a cell stay as they are, inside its quotes; bytes of a cell that are
// no text are spelled out (see appendGb18030QuotesDoubled).
std::string csvHeader();
void appendCsvLine(std::string& out, const CellTexts& cells);

// The progress position after `done` of `total` rows: done × 1000 / total, halves rounded up.
int exportProgress(std::size_t done, std::size_t total);

// Writes the rows to `path`, replacing the file in one step only once everything is written,
// so a failed or stopped export never leaves a half-written file in place of a good one.
// `progress` is called with each new position (see exportProgress).
ExportResult exportCsv(const QString& path, const std::vector<CellBlock::Ref>& rows,
                       const std::function<void(int)>& progress, std::stop_token stop = {});

} // namespace eventlog

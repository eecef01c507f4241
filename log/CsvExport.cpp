#include "log/CsvExport.h"

#include "log/Gb18030.h"

#include <QSaveFile>

namespace eventlog {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

} // namespace

std::string csvHeader() {
    std::string out;
    appendGb18030(out, "被操作类型,被操作时间,被操作文件,文件被改变,附加信息\r\n");
    return out;
}

void appendCsvLine(std::string& out, const CellTexts& cells) {
    out += '"';
    for (int i = 0; i < kVisibleCellCount; ++i) {
        if (i > 0)
            out += "\",\"";
        appendGb18030QuotesDoubled(out, cells[static_cast<std::size_t>(i)]);
    }
    out += "\"\r\n";
}

int exportProgress(std::size_t done, std::size_t total) {
    if (total == 0)
        return 0;
    return static_cast<int>((static_cast<std::uint64_t>(done) * 2000 + total) / (2 * static_cast<std::uint64_t>(total)));
}

ExportResult exportCsv(const QString& path, const std::vector<CellBlock::Ref>& rows,
                       const std::function<void(int)>& progress, std::stop_token stop) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, false, path + ": " + file.errorString()};
    std::string chunk = csvHeader();
    chunk.reserve(kChunkBytes + 4096);
    const auto flush = [&] {
        const bool written = file.write(chunk.data(), static_cast<qint64>(chunk.size())) == static_cast<qint64>(chunk.size());
        chunk.clear();
        return written;
    };
    int position = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        appendCsvLine(chunk, rows[i]->all());
        if (chunk.size() >= kChunkBytes) {
            if (stop.stop_requested()) {
                file.cancelWriting();
                return {false, true, {}};
            }
            if (!flush())
                break;
        }
        const int now = exportProgress(i + 1, rows.size());
        if (now != position && progress) {
            position = now;
            progress(now);
        }
    }
    if (file.error() == QFileDevice::NoError && !chunk.empty())
        flush();
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {false, false, path + ": " + reason};
    }
    if (!file.commit())
        return {false, false, path + ": " + file.errorString()};
    return {true, false, {}};
}

} // namespace eventlog

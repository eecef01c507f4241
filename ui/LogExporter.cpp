/*
 * Exports the log to CSV on a worker when the button is clicked. The button is disabled first, the
 * log is snapshotted, and the worker writes its position into an atomic and asks the coalesced
 * update to copy it to the progress bar on the GUI thread. The result is posted back to
 * showResult, which shows a box, restores the button and emits finished.
 */
#include "ui/LogExporter.h"

#include "log/CsvExport.h"
#include "toolkit/GuiThread.h"
#include "toolkit/MessageBox.h"
#include "ui_MainWindow.h"

#include <QDir>

namespace ui {

LogExporter::LogExporter(Ui::MainWindow& form, eventlog::LogStore& store, toolkit::WorkerSet& workers,
                         QWidget* window)
    : QObject(window), m_form(form), m_store(store), m_workers(workers), m_window(window),
      m_showProgress(this, [this] { m_form.进度条1->setValue(m_progress.load()); }) {
    connect(m_form.按钮2, &QPushButton::clicked, this, &LogExporter::startExport);
}

QString LogExporter::exportPath() {
    // The path is taken from the current directory when each export starts.
    return QDir::currentPath() + QLatin1Char('/') + QString::fromUtf8(eventlog::kExportFileName);
}

void LogExporter::startExport() {
    // Keeps a second click from starting an export that overlaps this one.
    m_form.按钮2->setEnabled(false);
    // One consistent picture of the log: rows removed or changed meanwhile do not tear lines.
    auto rows = m_store.snapshot();
    const QString path = exportPath();
    // The workers are joined before the window and this exporter go.
    m_workers.start("log export", [this, rows = std::move(rows), path](std::stop_token stop) {
        const auto result = eventlog::exportCsv(
            path, rows,
            [this](int position) {
                // The store comes before the request, so the update that runs next sees this
                // position.
                m_progress.store(position);
                m_showProgress.request();
            },
            stop);
        // A stopped export posts nothing back.
        if (result.stopped)
            return;
        // ok and the error text are copied into the callback that runs on the GUI thread.
        toolkit::postToGui(this, [this, ok = result.ok, error = result.error] { showResult(ok, error); });
    });
}

void LogExporter::showResult(bool ok, const QString& error) {
    if (ok) {
        toolkit::MessageBox::show(m_window, QStringLiteral("日志导出完成"), QStringLiteral("提示"));
    } else {
        toolkit::MessageBox::show(m_window, QStringLiteral("日志导出失败:\r\n") + error,
                                  QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                                  toolkit::MessageIcon::Warning);
    }
    m_form.按钮2->setEnabled(true);
    m_form.按钮2->setText(QStringLiteral("导出"));
    // Emitted only after the result box has returned.
    emit finished(ok);
}

} // namespace ui

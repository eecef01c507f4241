#pragma once

#include "log/LogStore.h"
#include "toolkit/CoalescedUpdate.h"
#include "toolkit/WorkerSet.h"

#include <QObject>
#include <QString>

#include <atomic>

class QWidget;
namespace Ui {
class MainWindow;
}

namespace ui {

// "导出": writes the log as "导出日志.csv" in the current directory on a worker thread, moving
// the progress bar; the button stays disabled until the user has closed the result box.
class LogExporter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogExporter)
public:
    LogExporter(Ui::MainWindow& form, eventlog::LogStore& store, toolkit::WorkerSet& workers,
                QWidget* window);

    void startExport();
    static QString exportPath();

signals:
    // The export has ended and its result box was closed.
    void finished(bool ok);

private:
    void showResult(bool ok, const QString& error);

    Ui::MainWindow& m_form;
    eventlog::LogStore& m_store;
    toolkit::WorkerSet& m_workers;
    QWidget* m_window;
    // The export's progress, written by its worker and shown on the GUI thread.
    std::atomic<int> m_progress{0};
    toolkit::CoalescedUpdate m_showProgress;
};

} // namespace ui

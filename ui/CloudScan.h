#pragma once

#include "cloud/CloudScanClient.h"
#include "log/LogStore.h"
#include "settings/SettingsStore.h"
#include "toolkit/WorkerSet.h"

#include <QObject>
#include <QString>

#include <string>

class QWidget;
namespace Ui {
class MainWindow;
}

namespace ui {

class WaitIndicator;

// "扫描病毒" on a log row: looks the row's file up with the cloud reputation service and
// shows the verdict, offering to delete a file that is not safe. The file's MD5 and the
// request are worked out on a worker, so the window never waits for them; "请稍等..." shows
// while any scan runs, and several scans may run at once, each with its own answer.
class CloudScan final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudScan)
public:
    CloudScan(Ui::MainWindow& form, const eventlog::LogStore& log, const settings::SettingsStore& settings,
              toolkit::WorkerSet& workers, WaitIndicator& waiting, QWidget* window);

    // Scans the file of row `id` (the new name of a rename, the path of any other row), taken
    // now: the row may be removed while the scan runs. Asks for the service host first when
    // none is set. Returns at once; false when no scan started (no such row, or no host).
    bool scanRow(eventlog::RowId id);

    // Scans that have not ended yet.
    int running() const { return m_running; }

    static QString resultText(const QString& path, const cloud::CloudVerdict& verdict);

private:
    std::string serviceHost();
    void showResult(const std::string& path, const cloud::CloudScanResult& result);
    void deleteFile(const std::string& path);
    void begin();
    void end();

    Ui::MainWindow& m_form;
    const eventlog::LogStore& m_log;
    const settings::SettingsStore& m_settings;
    toolkit::WorkerSet& m_workers;
    WaitIndicator& m_waiting;
    QWidget* m_window;
    int m_running = 0;
};

} // namespace ui

/*
 * Looks up a log row's file with the cloud reputation service and shows the verdict, offering to
 * delete a file that is not safe. scanRow takes the path, the host (stored or asked for) and the
 * request template, then counts the scan with begin() and hands the work to a worker. The worker's
 * result comes back to the GUI thread through postToGui and goes to showResult. Each branch of
 * showResult closes the count with end(), either directly or after deleteFile's worker reports
 * back. m_running and the wait indicator are raised and lowered together, once for each scan.
 */
#include "ui/CloudScan.h"

#include "log/OperationKind.h"
#include "platform/FileOperations.h"
#include "toolkit/Dialogs.h"
#include "toolkit/GuiThread.h"
#include "toolkit/MessageBox.h"
#include "ui/WaitIndicator.h"
#include "ui_MainWindow.h"

namespace ui {
namespace {

// The title of every result and failure box that showResult opens.
const QString kTitle = QStringLiteral("病毒扫描结果");

} // namespace

CloudScan::CloudScan(Ui::MainWindow& form, const eventlog::LogStore& log,
                     const settings::SettingsStore& settings, toolkit::WorkerSet& workers,
                     WaitIndicator& waiting, QWidget* window)
    : QObject(window), m_form(form), m_log(log), m_settings(settings), m_workers(workers), m_waiting(waiting),
      m_window(window) {}

// Builds the lines with "\r\n" between them, and the level is printed as a bare number followed by
// " %": a level of 80 ends the text with "80 %".
QString CloudScan::resultText(const QString& path, const cloud::CloudVerdict& verdict) {
    return QStringLiteral("病毒扫描结果: \r\n文件路径: ") + path + QStringLiteral("\r\n病毒类型: ") +
           QString::fromStdString(verdict.type) + QStringLiteral("\r\n病毒名称: ") +
           QString::fromStdString(verdict.name) + QStringLiteral("\r\n可疑程度: ") +
           QString::number(verdict.level) + QStringLiteral(" %");
}

// Both early returns come before begin(), so a scan that never starts leaves m_running and the
// wait indicator untouched.
bool CloudScan::scanRow(eventlog::RowId id) {
    const auto file = m_log.fileOf(id);
    if (!file)
        return false;
    const std::string path = *file;
    const std::string host = serviceHost();
    if (host.empty())
        return false;
    // The template is read at each scan: it is the hidden box's text.
    const std::string requestTemplate = m_form.编辑框2->text().toStdString();
    // The count must rise before the worker starts, because its posted result calls end() and the
    // count has to be up by then.
    begin();
    // The workers are joined before this object goes; a shutdown calls the hash and the
    // request off.
    m_workers.start("cloud scan", [this, path, host, requestTemplate](std::stop_token stop) {
        // The stop token lets a shutdown interrupt the hash and the request inside the client.
        auto result = cloud::CloudScanClient::scanFile(path, host, requestTemplate, stop);
        // A cancelled result posts nothing back, so no box appears for it.
        if (result.kind == cloud::CloudScanResult::Kind::Cancelled)
            return;
        // The result is moved into the callback, which runs showResult on the GUI thread with this
        // object as its context.
        toolkit::postToGui(this, [this, path, result = std::move(result)] { showResult(path, result); });
    });
    return true;
}

// The host as stored; when none is, the user is asked once and the answer is stored.
std::string CloudScan::serviceHost() {
    // Trimmed, so a stored host made only of spaces counts as unset and the user is asked.
    const QString stored = QString::fromStdString(m_settings.cloudHost()).trimmed();
    if (!stored.isEmpty())
        return stored.toStdString();
    const QString typed =
        toolkit::Dialogs::askText(m_window, QStringLiteral("云查询服务器"),
                                  QStringLiteral("扫描病毒时, 文件的 MD5 (不是文件本身) 会发送到云查询服务, "
                                                 "由它判断文件是否安全。\n请输入该服务的地址: 主机名, "
                                                 "可带端口 (主机名:8080) 和 http:// 或 https:// 前缀。"))
            .trimmed();
    // An empty or cancelled answer returns an empty host, which makes scanRow return false.
    if (typed.isEmpty())
        return {};
    const auto written = m_settings.writeCloudHost(typed.toStdString());
    // A failed save is only warned about; the typed host is still returned and used for this scan.
    if (!written.ok) {
        toolkit::MessageBox::show(m_window, QStringLiteral("云查询服务器的地址未能保存:\r\n") + written.error,
                                  QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                                  toolkit::MessageIcon::Warning);
    }
    return typed.toStdString();
}

// A Verdict result falls through to the text below the switch; the other kinds end the scan inside
// the switch.
void CloudScan::showResult(const std::string& path, const cloud::CloudScanResult& result) {
    const QString shownPath = QString::fromStdString(path);
    switch (result.kind) {
    case cloud::CloudScanResult::Kind::Verdict:
        break;
    case cloud::CloudScanResult::Kind::Failed:
        toolkit::MessageBox::show(m_window,
                                  QStringLiteral("云查询失败: ") + QString::fromStdString(result.failure) +
                                      QStringLiteral("\r\n文件路径: ") + shownPath,
                                  kTitle, toolkit::MessageButtons::Ok, toolkit::MessageIcon::Warning);
        end();
        return;
    // An empty file ends the scan with no box at all.
    case cloud::CloudScanResult::Kind::EmptyFile:
    case cloud::CloudScanResult::Kind::Cancelled:
        end();
        return;
    }
    const QString text = resultText(shownPath, result.verdict);
    // A safe verdict gets an information box and nothing more.
    if (result.verdict.safe()) {
        toolkit::MessageBox::show(m_window, text, kTitle, toolkit::MessageButtons::Ok,
                                  toolkit::MessageIcon::Information);
        end();
        return;
    }
    // An unsafe verdict asks Yes/No, and only Yes deletes. On Yes the scan stays counted until the
    // delete reports back.
    const auto answer =
        toolkit::MessageBox::show(m_window, text + QStringLiteral("\r\n是否删除文件?"), kTitle,
                                  toolkit::MessageButtons::YesNo, toolkit::MessageIcon::Question);
    if (answer == toolkit::MessageAnswer::Yes)
        deleteFile(path);
    else
        end();
}

// The file itself goes; a link is removed as a link, never followed.
void CloudScan::deleteFile(const std::string& path) {
    // The stop token is unused here, so a delete that has started runs to its end.
    m_workers.start("cloud scan delete", [this, path](std::stop_token) {
        std::string error;
        const bool deleted = platform::FileOperations::removeFile(path, &error);
        toolkit::postToGui(this, [this, path, deleted, error] {
            if (!deleted) {
                toolkit::MessageBox::show(m_window,
                                          QStringLiteral("删除文件失败: ") + QString::fromStdString(path) +
                                              QStringLiteral("\r\n") + QString::fromStdString(error),
                                          QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                                          toolkit::MessageIcon::Warning);
            }
            // Runs whether or not the delete worked, closing the count that scanRow opened.
            end();
        });
    });
}

// begin and end must stay paired, one pair for each scan; running() reports m_running.
void CloudScan::begin() {
    ++m_running;
    m_waiting.begin();
}

void CloudScan::end() {
    --m_running;
    m_waiting.end();
}

} // namespace ui

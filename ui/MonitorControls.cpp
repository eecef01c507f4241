/*
 * Runs the directory watch from the centre page: the start/stop button, the path box, the browse
 * button and the drop target lead to start, stop and dropped, and showState updates the button,
 * path box, status picture and status text together. Problems found on the watcher's thread are
 * posted to the GUI thread, where showProblem either stops a watch whose root is gone or shows one
 * warning per started watch. m_monitoring is atomic so that workers on other threads can read it
 * with acquire order.
 */
#include "ui/MonitorControls.h"

#include "assets/Images.h"
#include "toolkit/Dialogs.h"
#include "toolkit/GuiThread.h"
#include "toolkit/MessageBox.h"
#include "toolkit/PngPicture.h"
#include "ui_MainWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace ui {
namespace {

const QString kOnText =
    QStringLiteral("当前状态: 已开启监控\n当前版本: 2014.11     最后更新日期: 2013/01/01");
const QString kOffText =
    QStringLiteral("当前状态: 尚未开启监控\n当前版本: 2014.11     最后更新日期: 2013/01/01");

} // namespace

MonitorControls::MonitorControls(Ui::MainWindow& form, toolkit::PngPicture& statusPicture,
                                 const settings::SettingsStore& settings, QWidget* window)
    : QObject(window), m_form(form), m_statusPicture(statusPicture), m_settings(settings), m_window(window) {
    connect(m_form.按钮1, &QPushButton::clicked, this, &MonitorControls::startOrStop);
    connect(m_form.按钮3, &QPushButton::clicked, this, &MonitorControls::browse);
    connect(m_form.拖放对象1, &toolkit::DropTarget::dropped, this, &MonitorControls::dropped);
    // The callbacks capture a QPointer instead of this, so they can tell whether this object still
    // exists when they run.
    QPointer<MonitorControls> self(this);
    // Problems are found on the watcher's thread; the user is told on the GUI thread.
    m_watcher.setProblemCallback([self](const platform::DirectoryChanges::Report& report) {
        toolkit::postToGui(self, [self, report] { self->showProblem(report); });
    });
}

// Stops the watch but does not wait for the watcher's threads; joinWatcher does that.
MonitorControls::~MonitorControls() {
    m_watcher.stop();
}

QString MonitorControls::startFailureText() {
    return QStringLiteral("开启监控失败, 可能原因: \r\n· 未使用管理员权限运行\r\n· 指定的监控路径不存在");
}

void MonitorControls::startOrStop() {
    if (monitoring())
        stop();
    else
        start();
}

bool MonitorControls::start() {
    const QString text = m_form.编辑框1->text();
    // Without a change callback, the watcher gets one that ignores every change, so start works
    // before setChangeCallback is ever called.
    const auto callback =
        m_callback ? m_callback : watch::ChangeCallback([](const std::string&, platform::ChangeAction) {});
    // The box keeps the text as typed; the watcher's root gets the closing "/".
    if (!m_watcher.start(QFile::encodeName(text).toStdString(), callback)) {
        toolkit::MessageBox::show(m_window, startFailureText(), QStringLiteral("警告"),
                                  toolkit::MessageButtons::Ok, toolkit::MessageIcon::Warning);
        return false;
    }
    // Set only after the watcher started; m_problemShown is reset so the new watch can show one
    // warning of its own.
    m_monitoring.store(true, std::memory_order_release);
    m_problemShown = false;
    // The path is saved only while 选择框7 is ticked, and only after a successful start.
    if (m_form.选择框7->isChecked())
        m_settings.writeLastPath(text.toStdString());
    showState(true);
    emit monitoringChanged(true, text);
    return true;
}

void MonitorControls::stop() {
    m_watcher.stop();
    m_monitoring.store(false, std::memory_order_release);
    showState(false);
    emit monitoringChanged(false, {});
}

// While on, the path box and browse button are disabled, so the watched path cannot change during
// the watch.
void MonitorControls::showState(bool on) {
    m_form.按钮1->setText(on ? QStringLiteral("停止") : QStringLiteral("开始"));
    m_form.按钮1->setIcon(QIcon(on ? assets::kStartOn : assets::kStartOff));
    m_form.编辑框1->setEnabled(!on);
    m_form.按钮3->setEnabled(!on);
    m_statusPicture.setPngImage(assets::pngBytes(on ? assets::kStatusOn : assets::kStatusOff));
    m_form.透明标签15->setText(on ? kOnText : kOffText);
}

// Clears the flag before stopping the watcher, the reverse of stop, and leaves the controls as
// they are.
void MonitorControls::shutdown() {
    m_monitoring.store(false, std::memory_order_release);
    m_watcher.stop();
}

void MonitorControls::joinWatcher() {
    m_watcher.joinStopped();
}

void MonitorControls::browse() {
    m_form.编辑框1->setText(toolkit::Dialogs::browseFolder(m_window, QStringLiteral("请选择待监控目录: ")));
}

// A folder, or a file that cannot be opened for reading and writing, becomes the path to
// watch; a writable file changes nothing.
void MonitorControls::dropped(const QString& path) {
    if (!m_form.编辑框1->isEnabled())
        return; // monitoring runs: the path in the box is the one being watched
    // A file is tested by opening it read-write with ExistingOnly: if that succeeds nothing
    // changes; if it fails, the path goes into the box.
    if (!QFileInfo(path).isDir()) {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return;
    }
    m_form.编辑框1->setText(path);
}

void MonitorControls::showProblem(const platform::DirectoryChanges::Report& report) {
    // A vanished root stops the watch and warns even when a warning was already shown for this
    // watch; the root's path is read before stop() is called.
    if (report.rootGone && monitoring()) {
        const QString root = QFile::decodeName(QByteArray::fromStdString(m_watcher.watchRoot()));
        stop();
        toolkit::MessageBox::show(
            m_window, QStringLiteral("监控已停止:\r\n被监控的目录已被删除、移走或卸载:\r\n") + root,
            QStringLiteral("警告"), toolkit::MessageButtons::Ok, toolkit::MessageIcon::Warning);
        return;
    }
    // Any other problem is ignored once monitoring is off, or after the first box for this watch.
    if (!monitoring() || m_problemShown)
        return;
    QString text;
    if (report.eventsLost)
        text +=
            QStringLiteral("系统事件队列溢出, 已重新扫描目录补录期间的文件操作 (附加信息注明\"溢出后补录\", "
                           "时间为补录时间)。\r\n");
    // Each problem adds its own line, so one box can report lost events and unwatched directories
    // together.
    if (report.unwatchedDirectories > 0)
        text += QStringLiteral("有 %1 个目录无法监控 (无权访问或超出系统监控数量上限)。\r\n")
                    .arg(report.unwatchedDirectories);
    // A report with neither problem shows nothing and leaves m_problemShown false.
    if (text.isEmpty())
        return;
    // One box per watch: a flood of overflows must not stack boxes on the screen.
    m_problemShown = true;
    toolkit::MessageBox::show(m_window, text, QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                              toolkit::MessageIcon::Warning);
}

} // namespace ui

/*
 * Shows the newest pending undo entry, counts down from 15 seconds, and then either undoes the
 * entry on a single worker or gives it up. m_current holds the shown entry's id and is 0 when
 * idle. While idle, a timer polls the queue and shows the newest entry once one arrives. The
 * queue's listeners run on producer threads, so they only request coalesced updates. Undo and
 * give-up both take the entry out of the queue by id and then show the next, so an entry already
 * withdrawn yields nothing.
 */
#include "alerts/UndoPrompt.h"

#include "toolkit/GuiThread.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Timing.h"

#include <QGuiApplication>
#include <QScreen>

namespace alerts {
namespace {

QString shown(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the entry changed: a rename's new name, a new process's id, "-" for a created file.
QString changeText(const undo::UndoEntry& entry) {
    switch (entry.kind) {
    case eventlog::OperationKind::Renamed:
        return shown(entry.newName);
    case eventlog::OperationKind::ProcessCreated:
        // Without a process record the text falls back to the plain dash.
        if (entry.process)
            return QStringLiteral("-\n附加信息: PID: ") + QString::number(entry.process->pid());
        break;
    default:
        break;
    }
    return QStringLiteral("-");
}

} // namespace

UndoPrompt::UndoPrompt(undo::PendingUndoQueue& queue, undo::UndoActions& actions, QWidget* parent)
    : FormWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, parent), m_queue(queue),
      m_actions(actions) {
    m_idleTimer.setObjectName(QStringLiteral("时钟1"));
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_queue.count() > 0) {
            m_idleTimer.stop();
            showNewest();
        }
    });
    connect(&m_countdown, &QTimer::timeout, this, &UndoPrompt::tick);
    connect(m_form.按钮1, &QPushButton::clicked, this, &UndoPrompt::undo);
    connect(m_form.按钮2, &QPushButton::clicked, this, &UndoPrompt::giveUp);
    // Producers on worker threads only ask for the prompt to be shown; the idle timer fills it.
    m_queue.setAppendListener([this] { m_showRequest.request(); });
    m_queue.setWithdrawListener([this] { m_withdrawn.request(); });
    m_undoThread.setMaxThreadCount(1);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.right() + 1 - width(), area.bottom() + 1 - height() - 111);
    }
    showNewest();
}

UndoPrompt::~UndoPrompt() {
    m_queue.setAppendListener({});
    m_queue.setWithdrawListener({});
    // Waiting keeps `this` alive for a task still running; the listeners are cleared first, so no
    // producer requests an update on a dying prompt.
    m_undoThread.waitForDone();
}

void UndoPrompt::showNewest() {
    m_countdown.stop();
    const int count = m_queue.count();
    // The newest entry is at the last index; an empty queue or a missing entry both lead to the
    // idle branch.
    const auto entry = count > 0 ? m_queue.at(count - 1) : std::nullopt;
    if (!entry) {
        m_current = 0;
        hide();
        m_idleTimer.start(static_cast<int>(toolkit::timing().undoIdleTick.count()));
        return;
    }
    m_current = entry->id;
    m_form.被操作类型->setText(shown(eventlog::kindText(entry->kind)));
    m_form.被操作时间->setText(shown(entry->time));
    m_form.被操作文件->setText(shown(entry->path));
    m_form.文件被改动->setText(changeText(*entry));
    m_form.处理方法->setText(undo::undoMethodText(undo::undoMethodOf(entry->kind)));
    m_secondsLeft = kCountdownSeconds;
    showCountdown();
    m_countdown.start(static_cast<int>(toolkit::timing().undoSecond.count()));
}

void UndoPrompt::showCountdown() {
    m_form.按钮2->setText(QStringLiteral("放弃[%1]").arg(m_secondsLeft));
    m_form.标签8->setText(QString::number(m_queue.count()));
}

void UndoPrompt::tick() {
    // From 15, the fourteenth tick shows 1, and the fifteenth reaches 0 and gives the entry up.
    if (--m_secondsLeft <= 0) {
        giveUp();
        return;
    }
    showCountdown();
}

void UndoPrompt::undo() {
    if (m_current == 0)
        return;
    m_countdown.stop();
    // m_current is cleared before the take, so a second click or a later tick finds nothing to act
    // on. take yields nothing when the entry was withdrawn meanwhile.
    const auto entry = m_queue.take(std::exchange(m_current, 0));
    showNewest();
    if (!entry)
        return;
    // The count goes up on the GUI thread and comes down in undoDone, which is posted back to that
    // thread.
    ++m_undosRunning;
    m_undoThread.start([this, entry = *entry] {
        const undo::UndoOutcome outcome = m_actions.undo(entry);
        // The destructor waits for this task, so the prompt still exists here; a result that
        // is still queued when it goes is dropped with it.
        toolkit::postToGui(this, [this, outcome] { undoDone(outcome); });
    });
}

void UndoPrompt::undoDone(const undo::UndoOutcome& outcome) {
    --m_undosRunning;
    if (!outcome.done) {
        toolkit::MessageBox::show(this, outcome.message, QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                                  toolkit::MessageIcon::Warning);
        emit undoFailed(outcome.message);
    }
    emit undoFinished();
}

void UndoPrompt::giveUp() {
    if (m_current == 0)
        return;
    m_countdown.stop();
    if (const auto entry = m_queue.take(std::exchange(m_current, 0)))
        m_actions.giveUp(*entry);
    showNewest();
}

} // namespace alerts

/*
 * Accepts drags and drops onto a registered window through an event filter on that window, and
 * turns each local file URL of a drop into one `dropped` signal. It watches only one window at a
 * time.
 */
#include "toolkit/DropTarget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace toolkit {
namespace {

bool carriesLocalFiles(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls())
        return false;
    const auto urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

} // namespace

DropTarget::DropTarget(QWidget* parent) : QWidget(parent) {
    // Being hidden and transparent to the mouse keeps the widget from covering or intercepting
    // anything in the form it sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void DropTarget::registerOn(QWidget* window) {
    // Re-registering first removes the filter from the earlier window, so a drop on it is no
    // longer reported.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window == nullptr)
        return;
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (carriesLocalFiles(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Drag events are consumed either way, so the window's own drag handling never sees them.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A drop without local files is passed on to the window's own handling rather than
        // consumed.
        if (!carriesLocalFiles(drop->mimeData()))
            return false;
        drop->acceptProposedAction();
        // Non-local URLs in a mixed drop are skipped, and the order of the drop is kept.
        for (const QUrl& url : drop->mimeData()->urls()) {
            if (url.isLocalFile())
                emit dropped(url.toLocalFile());
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace toolkit

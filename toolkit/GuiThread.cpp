/*
 * Reports whether the caller runs on the application object's thread, and queues functions to run
 * there, optionally tied to a context object.
 */
#include "toolkit/GuiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace toolkit {

bool isGuiThread() {
    const auto* app = QCoreApplication::instance();
    // Before an application object exists, no thread counts as the GUI thread.
    return app != nullptr && QThread::currentThread() == app->thread();
}

void postToGui(std::function<void()> fn) {
    postToGui(QCoreApplication::instance(), std::move(fn));
}

void postToGui(QObject* context, std::function<void()> fn) {
    if (context == nullptr)
        return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace toolkit

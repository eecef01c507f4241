/*
 * Opens addresses and starts detached programs through the desktop. With recording on, it only
 * appends an "open" or "start" line to a shared list, which takeRecorded empties.
 */
#include "toolkit/Shell.h"

#include <QDesktopServices>
#include <QProcess>

namespace toolkit {
namespace {

struct Recording {
    bool enabled = false;
    QStringList requests;
};

Recording& recording() {
    static Recording r;
    return r;
}

} // namespace

void Shell::openUrl(const QUrl& url) {
    if (recording().enabled) {
        recording().requests << QStringLiteral("open ") + url.toString();
        return;
    }
    QDesktopServices::openUrl(url);
}

bool Shell::startProgram(const QString& program) {
    if (recording().enabled) {
        recording().requests << QStringLiteral("start ") + program;
        // A recorded start always reports success.
        return true;
    }
    return QProcess::startDetached(program, {});
}

void Shell::setRecording(bool enabled) {
    // Switching recording on or off also drops the requests recorded so far.
    recording() = Recording{enabled, {}};
}

QStringList Shell::takeRecorded() {
    return std::exchange(recording().requests, {});
}

} // namespace toolkit

#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace toolkit {

// Hands work to the desktop: a web address to the default browser, a program started beside
// this one. Nothing is awaited. Tests switch on recording, which logs the requests instead of
// opening browsers and windows.
class Shell {
public:
    static void openUrl(const QUrl& url);
    // Starts `program` without arguments and without waiting; false when it could not start.
    static bool startProgram(const QString& program);

    static void setRecording(bool recording);
    // The recorded requests, "open <url>" or "start <program>", oldest first.
    static QStringList takeRecorded();
};

} // namespace toolkit

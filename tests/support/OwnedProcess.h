#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace testing_support {

// A helper process (a display server, a compositor, the program itself) that is ended, by its
// process id, when the test leaves its scope: asked to terminate first, killed only if it will
// not.
class OwnedProcess {
public:
    OwnedProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
    }
    ~OwnedProcess() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    OwnedProcess(const OwnedProcess&) = delete;
    OwnedProcess& operator=(const OwnedProcess&) = delete;

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace testing_support

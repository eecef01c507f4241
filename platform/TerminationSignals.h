#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace platform {

// Turns the polite termination requests of the session (SIGTERM, SIGINT, SIGHUP) into a
// signal on the GUI thread, so the program shuts down the same way as from its close button
// instead of dying in the middle of a write. One instance at a time.
class TerminationSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the signals could not be caught (they then keep their default action).
    bool active() const { return m_readFd >= 0; }

signals:
    void terminationRequested(int signalNumber);

private:
    void drain();

    int m_readFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform

#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace kestrum {

// SIGTERM and SIGINT ask Kestrum to end where no question can be asked (systemd at logout without a
// session manager, kill, Ctrl+C in the launching terminal). A signal handler may do next to
// nothing, so it writes one byte to a pipe and the event loop reports the request. One instance at a
// time; the previous handlers come back when it goes.
class ExitSignals final : public QObject {
    Q_OBJECT
public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

Q_SIGNALS:
    void exitRequested(int signal);

private:
    static void handle(int signal);
    void readPipe();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previousTerm {};
    struct sigaction m_previousInt {};
};

} // namespace kestrum

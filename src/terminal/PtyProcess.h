#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace kestrum {

// One child process on a pseudo-terminal of its own. Everything runs on the thread that owns the object
// (the GUI thread): output is read through a socket notifier, the exit is noticed through a pidfd.
class PtyProcess : public QObject {
    Q_OBJECT
public:
    using OutputHandler = std::function<void(QByteArrayView chunk)>;
    // The raw wait status, or nothing when the child ended without one.
    using ExitHandler = std::function<void(std::optional<int> status)>;

    static constexpr qsizetype MaximumReadSize = 131072;

    explicit PtyProcess(QObject* parent = nullptr);
    ~PtyProcess() override;

    void setOutputHandler(OutputHandler handler) { m_outputHandler = std::move(handler); }
    void setExitHandler(ExitHandler handler) { m_exitHandler = std::move(handler); }

    // Starts the executable as the leader of a new session on a new pseudo-terminal, with the executable
    // path as argv[0]. Returns false (and starts nothing) while a child still runs, or when setup failed.
    bool start(const QString& executable, const QStringList& arguments, const QStringList& environment,
               int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

    // Closes the channel and sends SIGTERM to the child; no exit is reported afterwards, but the child is
    // still reaped so that it leaves no zombie.
    void terminate();

    void write(QByteArrayView bytes);
    bool setWindowSize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

    // 0 before the first start; the last child's id afterwards.
    pid_t processId() const { return m_pid; }
    // -1 before the first start, after the master reached its end, and after termination.
    int masterDescriptor() const { return m_master; }
    bool isRunning() const { return m_running; }

private:
    void readOutput();
    void flushPendingWrite();
    void childSignalled();
    void closeChannel();
    void stopWatching();
    bool drainOutput();

    OutputHandler m_outputHandler;
    ExitHandler m_exitHandler;
    QByteArray m_readBuffer;
    QByteArray m_pendingWrite;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr;
    pid_t m_pid = 0;
    int m_master = -1;
    int m_pidfd = -1;
    bool m_running = false;
    bool m_reaped = true;
    bool m_silent = false;
};

} // namespace kestrum

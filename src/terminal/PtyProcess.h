#pragma once

#include "PtyOutputQueue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>

namespace kestrum {

// One child process on a pseudo-terminal of its own. The process is started, sized and ended on the
// thread that owns the object (the GUI thread); a reader thread of its own reads the terminal and notices
// the child's end through a pidfd, and a second thread hands each chunk to the output handler, so that
// output never waits for the GUI thread and reading never waits for the handler. Writes may come from any
// thread.
class PtyProcess : public QObject {
    Q_OBJECT
public:
    // Runs on the delivering thread, one chunk after another. Set it before the first start.
    using OutputHandler = std::function<void(QByteArrayView chunk)>;
    // Runs on the owner's thread once every chunk the child wrote before its end went to the output
    // handler: the raw wait status, or nothing when the child ended without one.
    using ExitHandler = std::function<void(std::optional<int> status)>;

    static constexpr qsizetype MaximumReadSize = 131072;
    // Reads in a row before the reader polls again (for writes, the child's exit, a stop).
    static constexpr int ReadBurst = 16;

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

    // From any thread; what the terminal does not take at once follows in order.
    void write(QByteArrayView bytes);
    bool setWindowSize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

    // 0 before the first start; the last child's id afterwards.
    pid_t processId() const { return m_pid; }
    // -1 before the first start, after the master reached its end, and after termination.
    int masterDescriptor() const { return m_channelOpen ? m_master : -1; }
    bool isRunning() const { return m_running; }

    // Stops reading and delivering (the handler finishes the chunk in hand): call it before whatever the
    // output handler uses goes away. Output not yet delivered is dropped.
    void stopReading();

private:
    void readerLoop(int generation);
    bool readChunk();
    bool drainOutput();
    void flushPendingWrite();
    void reportExit(int generation, std::optional<int> status);
    void readerFinished(int generation);
    void channelEnded(int generation);
    // Queued to this object's thread once the output read before it was delivered.
    void postInOrder(std::function<void()> action);
    void closeChannel();

    OutputHandler m_outputHandler;
    ExitHandler m_exitHandler;
    QByteArray m_readBuffer; // the reader thread's
    std::thread m_reader;
    PtyOutputQueue m_output;
    std::atomic<bool> m_stopReader = false;
    bool m_endReported = false; // the reader's
    int m_wake = -1;            // an eventfd that interrupts the reader's poll
    std::mutex m_writeMutex;
    QByteArray m_pendingWrite;
    int m_writeDescriptor = -1; // the master while writes may go to it; under m_writeMutex
    pid_t m_pid = 0;
    int m_master = -1;
    int m_pidfd = -1;
    int m_generation = 0; // one per start: late news of an earlier child is dropped
    bool m_channelOpen = false;
    bool m_running = false;
    std::atomic<bool> m_reaped = true;
    bool m_silent = false;
};

} // namespace kestrum

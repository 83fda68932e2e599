#pragma once

#include "platform/FileDescriptor.h"

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace kestrum {

// One process owns a data folder: two would each save their own state over the other's. The owner
// holds a kernel lock (flock) on the lock file in the data folder, which goes with the process however
// it ends, and listens in the runtime folder; a later launch on the same folder asks the owner to show
// its window and ends. What the file holds never matters; what it is does: only a regular file of the
// folder's own is locked, never what a link leads to (two folders would then share one lock).
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        owner,             // this process owns the data folder
        handedOver,        // the owner was asked to show its window and said it did
        ownerNotAnswering, // another live process holds the folder and did not answer in time
        failed,            // the lock could not be taken for another reason (see problem())
    };

    // An empty runtime folder leaves out the hand-over: a second launch is then never answered.
    SingleInstance(QString dataFolder, QString runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the data folder or hands over to its owner. Changes nothing in the folder but making it
    // and an empty lock file when they are missing, and moving aside whatever stands in the lock file's
    // place that is not a regular file (see notice()). An owner that stopped answering (on its exit
    // road) is waited for until it ends, up to exitWait; one that is there but silent gets answerWait.
    Claim claim(std::chrono::milliseconds answerWait = std::chrono::seconds(5),
                std::chrono::milliseconds exitWait = std::chrono::seconds(40));
    // Why claim() failed, in words.
    QString problem() const { return m_problem; }
    // What claim() moved aside and where it is now, in words; empty when it moved nothing.
    QString notice() const { return m_notice; }
    // Stops answering later launches, which then wait for this process to end. An owner does so by
    // itself once the application's event loop has ended (the exit road). The lock stays held until
    // this object goes.
    void stopAnswering();

    QString lockFilePath() const;
    QString serverPath() const;

Q_SIGNALS:
    // A later launch asked for the window.
    void activationRequested();

private:
    enum class Lock { taken, heldElsewhere, failed };
    bool openLockFile();
    bool moveAsideWhatIsNotALockFile();
    Lock tryLock();
    Claim askOwner(std::chrono::milliseconds answerWait, std::chrono::milliseconds exitWait);
    void listen();
    void answer(QLocalSocket* socket);

    const QString m_dataFolder;
    const QString m_runtimeFolder;
    QString m_problem;
    QString m_notice;
    // Close-on-exec: a child that kept it would keep the folder owned after this process ended.
    FileDescriptor m_lockDescriptor;
    QLocalServer* m_server = nullptr;
};

} // namespace kestrum

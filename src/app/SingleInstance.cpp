#include "app/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrum {

namespace {

const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
constexpr qint64 longestLine = 64;

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QString runtimeFolder, QObject* parent)
    : QObject(parent), m_dataFolder(QDir::cleanPath(dataFolder)), m_runtimeFolder(std::move(runtimeFolder)) {}

SingleInstance::~SingleInstance() {
    // The file stays: removing it would let a launch that opened it just before lock a file no one
    // else can find any more, while a third one makes a new file and locks that one too.
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

QString SingleInstance::lockFilePath() const {
    return m_dataFolder + QStringLiteral("/kestrum.lock");
}

QString SingleInstance::serverPath() const {
    if (m_runtimeFolder.isEmpty())
        return QString();
    // One server per data folder, however the folder is spelled.
    const QFileInfo folder(m_dataFolder);
    const QString canonical = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_runtimeFolder + QStringLiteral("/kestrum-") + QString::fromLatin1(hash.left(16)) + u".socket";
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds answerWait) {
    if (!QFileInfo(m_dataFolder).isDir()) {
        if (const auto error = createFolders(m_dataFolder, 0700)) {
            m_problem = *error;
            return Claim::failed;
        }
    }
    // Read-only is enough for flock, so a file this process may not write still serves; nothing is
    // ever written into it. Non-blocking, so that a named pipe in its place cannot hold the launch.
    const QByteArray path = QFile::encodeName(lockFilePath());
    do
        m_lockDescriptor =
            ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    while (m_lockDescriptor < 0 && errno == EINTR);
    if (m_lockDescriptor < 0) {
        m_problem = QStringLiteral("Could not open ") + lockFilePath() + u": " +
                    QString::fromLocal8Bit(std::strerror(errno)) + u'.';
        return Claim::failed;
    }
    switch (tryLock()) {
    case Lock::taken:
        listen();
        return Claim::owner;
    case Lock::heldElsewhere:
        return askOwner(answerWait);
    case Lock::failed:
        break;
    }
    return Claim::failed;
}

SingleInstance::Lock SingleInstance::tryLock() {
    int result;
    do
        result = ::flock(m_lockDescriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::taken;
    if (errno == EWOULDBLOCK)
        return Lock::heldElsewhere;
    m_problem = QStringLiteral("Could not lock ") + lockFilePath() + u": " +
                QString::fromLocal8Bit(std::strerror(errno)) + u'.';
    return Lock::failed;
}

SingleInstance::Claim SingleInstance::askOwner(std::chrono::milliseconds answerWait) {
    const QString path = serverPath();
    QDeadlineTimer deadline(answerWait);
    for (;;) {
        if (!path.isEmpty()) {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
                socket.write(activateRequest);
                // The owner answers from its event loop; one that is hung or ending never does.
                while (!socket.canReadLine() && socket.bytesAvailable() < longestLine &&
                       socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
                    socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
                if (socket.canReadLine() && socket.readLine(longestLine) == activateAnswer)
                    return Claim::handedOver;
            }
        }
        if (deadline.hasExpired())
            return Claim::ownerNotAnswering;
        // The owner may be starting (not listening yet) or ending (its lock about to go).
        QThread::msleep(100);
        switch (tryLock()) {
        case Lock::taken:
            listen();
            return Claim::owner;
        case Lock::heldElsewhere:
            break;
        case Lock::failed:
            return Claim::failed;
        }
    }
}

void SingleInstance::listen() {
    const QString path = serverPath();
    if (path.isEmpty())
        return;
    // Holding the lock, any socket there is a dead owner's.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning("Later launches cannot hand over to this one: %s", qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            // A client that never says anything is not kept.
            QTimer::singleShot(std::chrono::seconds(5), socket, [socket] { socket->abort(); });
            answer(socket);
        }
    });
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= longestLine)
            socket->abort();
        return;
    }
    if (socket->readLine(longestLine) != activateRequest) {
        socket->abort();
        return;
    }
    Q_EMIT activationRequested();
    socket->write(activateAnswer);
    socket->disconnectFromServer();
}

void SingleInstance::stopAnswering() {
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

} // namespace kestrum

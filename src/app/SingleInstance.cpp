#include "app/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace kestrum {

namespace {

const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
constexpr qint64 longestLine = 64;

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QString runtimeFolder, QObject* parent)
    : QObject(parent), m_dataFolder(QDir::cleanPath(dataFolder)), m_runtimeFolder(std::move(runtimeFolder)) {}

SingleInstance::~SingleInstance() = default;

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
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose process is gone (or a lock from before the last boot) is stale, however old.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Claim::owner;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        m_problem = QStringLiteral("Could not lock ") + lockFilePath() +
                    (m_lock->error() == QLockFile::PermissionError ? QStringLiteral(": permission denied.")
                                                                   : QStringLiteral("."));
        return Claim::failed;
    }
    return askOwner(answerWait);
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
        if (m_lock->tryLock(0)) {
            listen();
            return Claim::owner;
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

#include "app/SingleInstance.h"

#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"
#include "services/stores/StoreFiles.h"

#include <QCoreApplication>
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
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

namespace {

const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
constexpr qint64 longestLine = 64;

int remaining(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(deadline.remainingTime(), 1));
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What stands at a path that is not a regular file, in words.
QString kindOf(const QByteArray& path, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target)
            return QStringLiteral("a symbolic link");
        return QStringLiteral("a symbolic link to ") + QFile::decodeName(QByteArray(target, length));
    }
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a file");
}

// The data folder's own lock, held only while something is moved out of the lock file's place: two
// launches that both found it there must not move each other's new lock file aside.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : m_descriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

    // A moment at most: the other launch only renames one entry.
    bool take() {
        const QDeadlineTimer deadline(std::chrono::seconds(2));
        while (m_descriptor.isOpen()) {
            if (::flock(m_descriptor.get(), LOCK_EX | LOCK_NB) == 0)
                return true;
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
        return false;
    }

private:
    const FileDescriptor m_descriptor;
};

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QString runtimeFolder, QObject* parent)
    : QObject(parent), m_dataFolder(QDir::cleanPath(dataFolder)), m_runtimeFolder(std::move(runtimeFolder)) {}

// The lock file stays: removing it would let a launch that opened it just before lock a file no one
// else can find any more, while a third one makes a new file and locks that one too.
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

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds answerWait,
                                            std::chrono::milliseconds exitWait) {
    if (!QFileInfo(m_dataFolder).isDir()) {
        if (const auto error = createFolders(m_dataFolder, 0700)) {
            m_problem = *error;
            return Claim::failed;
        }
    }
    if (!openLockFile())
        return Claim::failed;
    switch (tryLock()) {
    case Lock::taken:
        listen();
        return Claim::owner;
    case Lock::heldElsewhere:
        return askOwner(answerWait, exitWait);
    case Lock::failed:
        break;
    }
    return Claim::failed;
}

bool SingleInstance::openLockFile() {
    // Read-only is enough for flock, so a file this process may not write still serves; nothing is
    // ever written into it. Never through a link, which could lead to another folder's lock file or to
    // a device; a named pipe in its place is not even opened.
    const RegularFileOptions options{.followLinks = false, .createMode = 0600};
    // A second round finds the place empty, unless another launch raced this one to it.
    for (int round = 0; round < 3; ++round) {
        RegularFile lock = RegularFile::open(lockFilePath(), options);
        switch (lock.outcome) {
        case RegularFile::Outcome::opened:
            m_lockDescriptor = std::move(lock.descriptor);
            return true;
        case RegularFile::Outcome::failed:
            m_problem = QStringLiteral("Could not open ") + lockFilePath() + u": " +
                        QString::fromLocal8Bit(std::strerror(lock.error)) + u'.';
            return false;
        case RegularFile::Outcome::notRegular:
            break;
        }
        if (!moveAsideWhatIsNotALockFile())
            return false;
    }
    m_problem = QStringLiteral("Could not make the lock file ") + lockFilePath() +
                QStringLiteral(": something else keeps taking its place.");
    return false;
}

bool SingleInstance::moveAsideWhatIsNotALockFile() {
    FolderLock folderLock(m_dataFolder);
    if (!folderLock.take()) {
        m_problem = QStringLiteral("Could not lock the folder ") + m_dataFolder + u": " + systemError() + u'.';
        return false;
    }
    // Looked at again under the folder's lock: another launch may have moved it and made the file.
    const QByteArray path = QFile::encodeName(lockFilePath());
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || S_ISREG(info.st_mode))
        return true;
    const QString kind = kindOf(path, info);
    QString error;
    const QString aside = moveFileAside(lockFilePath(), &error);
    if (aside.isEmpty()) {
        m_problem = error + u'.';
        return false;
    }
    qWarning("Moved the lock file aside to %s", qPrintable(aside));
    m_notice = QStringLiteral("The lock file kestrum.lock was ") + kind +
               QStringLiteral(", not a regular file, and a new one was made. The file was kept as ") +
               QFileInfo(aside).fileName() + QStringLiteral(" in ") + m_dataFolder + u'.';
    return true;
}

SingleInstance::Lock SingleInstance::tryLock() {
    int result;
    do
        result = ::flock(m_lockDescriptor.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::taken;
    if (errno == EWOULDBLOCK)
        return Lock::heldElsewhere;
    m_problem = QStringLiteral("Could not lock ") + lockFilePath() + u": " +
                QString::fromLocal8Bit(std::strerror(errno)) + u'.';
    return Lock::failed;
}

SingleInstance::Claim SingleInstance::askOwner(std::chrono::milliseconds answerWait,
                                               std::chrono::milliseconds exitWait) {
    const QString path = serverPath();
    // Without a hand-over channel an owner can never be told from a hung one: it gets answerWait.
    const QDeadlineTimer deadline(path.isEmpty() ? answerWait : std::max(answerWait, exitWait));
    for (;;) {
        if (!path.isEmpty()) {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (socket.waitForConnected(remaining(deadline))) {
                socket.write(activateRequest);
                // The owner answers from its event loop; one that is hung never does, and one that
                // begins its exit road closes the channel (and is waited for below).
                const QDeadlineTimer answerDeadline(answerWait);
                while (!socket.canReadLine() && socket.bytesAvailable() < longestLine &&
                       socket.state() == QLocalSocket::ConnectedState && !answerDeadline.hasExpired())
                    socket.waitForReadyRead(remaining(answerDeadline));
                if (socket.canReadLine() && socket.readLine(longestLine) == activateAnswer)
                    return Claim::handedOver;
                if (socket.state() == QLocalSocket::ConnectedState)
                    return Claim::ownerNotAnswering;
            }
            // Nobody listens: the owner is about to (it is starting) or no longer does (it is ending,
            // and its lock goes with the process).
        }
        if (deadline.hasExpired())
            return Claim::ownerNotAnswering;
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
    // Once the event loop has ended nobody would answer: later launches wait for the process to end.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SingleInstance::stopAnswering);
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

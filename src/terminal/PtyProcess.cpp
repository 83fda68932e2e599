#include "PtyProcess.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kestrum {

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : int(fd);
#else
    Q_UNUSED(pid)
    return -1;
#endif
}

// waitpid for this pid only: a wait for any child would steal the children of QProcess.
enum class WaitResult { Running, Exited, Lost };
WaitResult waitForChild(pid_t pid, int& status) {
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return WaitResult::Exited;
        if (result == 0)
            return WaitResult::Running;
        if (errno != EINTR)
            return WaitResult::Lost;
    }
}

// Keeps watching a child whose PtyProcess is gone, so that it is reaped when it ends.
void reapLater(pid_t pid, int pidfd) {
    QObject* owner = QCoreApplication::instance();
    int status = 0;
    if (waitForChild(pid, status) != WaitResult::Running || !owner) {
        if (pidfd >= 0)
            ::close(pidfd);
        return;
    }
    if (pidfd >= 0) {
        auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, pidfd] {
            int ignored = 0;
            if (waitForChild(pid, ignored) == WaitResult::Running)
                return;
            notifier->setEnabled(false);
            ::close(pidfd);
            notifier->deleteLater();
        });
        return;
    }
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid] {
        int ignored = 0;
        if (waitForChild(pid, ignored) != WaitResult::Running)
            timer->deleteLater();
    });
    timer->start(100);
}

std::vector<QByteArray> toLocal8Bit(const QStringList& list) {
    std::vector<QByteArray> result;
    result.reserve(size_t(list.size()));
    for (const QString& item : list)
        result.push_back(item.toLocal8Bit());
    return result;
}

std::vector<char*> pointers(std::vector<QByteArray>& items) {
    std::vector<char*> result;
    result.reserve(items.size() + 1);
    for (QByteArray& item : items)
        result.push_back(item.data());
    result.push_back(nullptr);
    return result;
}

winsize windowSize(int columns, int rows, int pixelWidth, int pixelHeight) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(qBound(1, columns, 0xffff));
    size.ws_row = static_cast<unsigned short>(qBound(1, rows, 0xffff));
    size.ws_xpixel = static_cast<unsigned short>(qBound(0, pixelWidth, 0xffff));
    size.ws_ypixel = static_cast<unsigned short>(qBound(0, pixelHeight, 0xffff));
    return size;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const char* slaveName, char* const* argv, char* const* envp) {
    // The raw system call: glibc's sigaction refuses the two real-time signals it reserves for
    // itself, and an ignored disposition of those would otherwise pass to the child.
    struct KernelSigaction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } defaultAction{SIG_DFL, 0, nullptr, 0};
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::syscall(SYS_rt_sigaction, signal, &defaultAction, nullptr, sizeof defaultAction.mask);
    }

    if (::setsid() < 0)
        ::_exit(127);
    const int slave = ::open(slaveName, O_RDWR);
    if (slave < 0)
        ::_exit(127);
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(slave, fd) < 0)
            ::_exit(127);
    }
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd)
            ::close(fd);
    }

    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

} // namespace

PtyProcess::PtyProcess(QObject* parent) : QObject(parent) {}

PtyProcess::~PtyProcess() {
    closeChannel();
    if (m_exitNotifier) {
        m_exitNotifier->setEnabled(false);
        delete m_exitNotifier;
        m_exitNotifier = nullptr;
    }
    delete m_exitPoll;
    m_exitPoll = nullptr;
    if (!m_reaped) {
        // Closing the master hung up the terminal; the child ends on its own and is reaped then.
        reapLater(m_pid, m_pidfd);
        m_pidfd = -1;
    } else if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
}

bool PtyProcess::start(const QString& executable, const QStringList& arguments,
                       const QStringList& environment, int columns, int rows, int pixelWidth,
                       int pixelHeight) {
    if (m_running)
        return false;

    // Everything the child needs is prepared before fork.
    std::vector<QByteArray> argvData;
    argvData.push_back(executable.toLocal8Bit());
    for (const QString& argument : arguments)
        argvData.push_back(argument.toLocal8Bit());
    std::vector<char*> argv = pointers(argvData);
    std::vector<QByteArray> envData = toLocal8Bit(environment);
    std::vector<char*> envp = pointers(envData);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        qCWarning(lcTerminal, "posix_openpt failed: %s", std::strerror(errno));
        return false;
    }
    char slaveName[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        qCWarning(lcTerminal, "Could not prepare the pseudo-terminal: %s", std::strerror(errno));
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    termios attributes{};
    if (::tcgetattr(master, &attributes) == 0) {
        attributes.c_iflag |= IUTF8;
        ::tcsetattr(master, TCSANOW, &attributes);
    }
    const winsize size = windowSize(columns, rows, pixelWidth, pixelHeight);
    ::ioctl(master, TIOCSWINSZ, &size);

    // No signal handler of this process may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0)
        execChild(slaveName, argv.data(), envp.data());
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        qCWarning(lcTerminal, "fork failed: %s", std::strerror(forkError));
        ::close(master);
        return false;
    }

    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    delete m_exitPoll;
    m_exitPoll = nullptr;
    if (!m_reaped) {
        // A terminated child may still be ending; it must be waited for all the same.
        reapLater(m_pid, m_pidfd);
    } else if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
    m_pidfd = -1;

    closeChannel();
    m_pid = pid;
    m_master = master;
    m_running = true;
    m_reaped = false;
    m_silent = false;
    m_pendingWrite.clear();
    m_readBuffer.resize(MaximumReadSize);

    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyProcess::readOutput);
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyProcess::flushPendingWrite);

    m_pidfd = openPidfd(pid);
    if (m_pidfd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &PtyProcess::childSignalled);
    } else {
        m_exitPoll = new QTimer(this);
        connect(m_exitPoll, &QTimer::timeout, this, &PtyProcess::childSignalled);
        m_exitPoll->start(50);
    }
    return true;
}

void PtyProcess::terminate() {
    closeChannel();
    // A reaped pid may already belong to another process: signal only a child not yet waited for.
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGTERM);
    m_running = false;
    m_silent = true;
}

void PtyProcess::write(QByteArrayView bytes) {
    if (m_master < 0 || bytes.isEmpty())
        return;
    if (!m_pendingWrite.isEmpty()) {
        m_pendingWrite.append(bytes);
        return;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(m_master, bytes.data() + done, size_t(bytes.size() - done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return;
        break;
    }
    if (done < bytes.size()) {
        // The child is not reading yet; the rest goes out as soon as the terminal takes it.
        m_pendingWrite = QByteArray(bytes.data() + done, bytes.size() - done);
        m_writeNotifier->setEnabled(true);
    }
}

void PtyProcess::flushPendingWrite() {
    if (m_master < 0)
        return;
    while (!m_pendingWrite.isEmpty()) {
        const ssize_t written = ::write(m_master, m_pendingWrite.constData(), size_t(m_pendingWrite.size()));
        if (written > 0) {
            m_pendingWrite.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            m_pendingWrite.clear();
        break;
    }
    if (m_pendingWrite.isEmpty())
        m_writeNotifier->setEnabled(false);
}

bool PtyProcess::setWindowSize(int columns, int rows, int pixelWidth, int pixelHeight) {
    if (m_master < 0)
        return false;
    const winsize size = windowSize(columns, rows, pixelWidth, pixelHeight);
    return ::ioctl(m_master, TIOCSWINSZ, &size) == 0;
}

void PtyProcess::readOutput() {
    if (m_master < 0)
        return;
    const ssize_t count = ::read(m_master, m_readBuffer.data(), size_t(m_readBuffer.size()));
    if (count > 0) {
        if (m_outputHandler)
            m_outputHandler(QByteArrayView(m_readBuffer.constData(), count));
        return;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    // EIO: every descriptor of the slave side is closed.
    closeChannel();
}

// Reads what the child left in the terminal, so its last output is shown before its exit is reported.
// Returns false when this object was destroyed by a handler.
bool PtyProcess::drainOutput() {
    QPointer<PtyProcess> self(this);
    for (int reads = 0; reads < 64 && m_master >= 0; ++reads) {
        const ssize_t count = ::read(m_master, m_readBuffer.data(), size_t(m_readBuffer.size()));
        if (count > 0) {
            if (m_outputHandler)
                m_outputHandler(QByteArrayView(m_readBuffer.constData(), count));
            if (!self)
                return false;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        closeChannel();
    }
    return true;
}

void PtyProcess::childSignalled() {
    int status = 0;
    const WaitResult result = waitForChild(m_pid, status);
    if (result == WaitResult::Running)
        return;
    m_reaped = true;
    stopWatching();
    const bool report = !m_silent;
    m_running = false;
    m_silent = true;
    if (!report)
        return;
    if (!drainOutput())
        return;
    if (m_exitHandler)
        m_exitHandler(result == WaitResult::Exited ? std::optional<int>(status) : std::nullopt);
}

void PtyProcess::closeChannel() {
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
        m_readNotifier = nullptr;
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->deleteLater();
        m_writeNotifier = nullptr;
    }
    m_pendingWrite.clear();
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

void PtyProcess::stopWatching() {
    if (m_exitNotifier) {
        m_exitNotifier->setEnabled(false);
        m_exitNotifier->deleteLater();
        m_exitNotifier = nullptr;
    }
    if (m_exitPoll) {
        m_exitPoll->stop();
        m_exitPoll->deleteLater();
        m_exitPoll = nullptr;
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
}

} // namespace kestrum

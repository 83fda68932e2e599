#include "PtyProcess.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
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
    stopReading();
    closeChannel();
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
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        qCWarning(lcTerminal, "eventfd failed: %s", std::strerror(errno));
        ::close(master);
        return false;
    }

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
        ::close(wake);
        return false;
    }

    // The previous child's reader may still wait for the last of its output.
    stopReading();
    closeChannel();
    if (!m_reaped) {
        // A terminated child may still be ending; it must be waited for all the same.
        reapLater(m_pid, m_pidfd);
    } else if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
    m_pidfd = openPidfd(pid);

    m_pid = pid;
    m_master = master;
    m_wake = wake;
    m_channelOpen = true;
    m_running = true;
    m_reaped = false;
    m_silent = false;
    {
        std::lock_guard lock(m_writeMutex);
        m_pendingWrite.clear();
        m_writeDescriptor = master;
    }
    m_readBuffer.resize(MaximumReadSize);
    m_stopReader = false;
    m_endReported = false;
    m_output.start([this](QByteArrayView chunk) {
        if (m_outputHandler)
            m_outputHandler(chunk);
    });
    m_reader = std::thread(&PtyProcess::readerLoop, this, ++m_generation);
    return true;
}

void PtyProcess::terminate() {
    stopReading();
    closeChannel();
    // A reaped pid may already belong to another process: signal only a child not yet waited for.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGTERM);
        // No reader watches it any more; it is still waited for when it ends.
        reapLater(m_pid, m_pidfd);
        m_pidfd = -1;
        m_reaped = true;
    }
    m_running = false;
    m_silent = true;
}

void PtyProcess::stopReading() {
    if (!m_reader.joinable())
        return;
    m_stopReader = true;
    const uint64_t one = 1;
    while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // First the delivery: a reader waiting for room in the queue is let go.
    m_output.stop();
    m_reader.join();
}

void PtyProcess::postInOrder(std::function<void()> action) {
    m_output.post([this, action = std::move(action)] {
        QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
    });
}

void PtyProcess::write(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    std::lock_guard lock(m_writeMutex);
    if (m_writeDescriptor < 0)
        return;
    if (!m_pendingWrite.isEmpty()) {
        m_pendingWrite.append(bytes);
        return;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(m_writeDescriptor, bytes.data() + done, size_t(bytes.size() - done));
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
        // The child is not reading yet; the reader sends the rest as soon as the terminal takes it.
        m_pendingWrite = QByteArray(bytes.data() + done, bytes.size() - done);
        const uint64_t one = 1;
        while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void PtyProcess::flushPendingWrite() {
    std::lock_guard lock(m_writeMutex);
    while (!m_pendingWrite.isEmpty() && m_writeDescriptor >= 0) {
        const ssize_t written =
            ::write(m_writeDescriptor, m_pendingWrite.constData(), size_t(m_pendingWrite.size()));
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
}

bool PtyProcess::setWindowSize(int columns, int rows, int pixelWidth, int pixelHeight) {
    if (!m_channelOpen)
        return false;
    const winsize size = windowSize(columns, rows, pixelWidth, pixelHeight);
    return ::ioctl(m_master, TIOCSWINSZ, &size) == 0;
}

// Reads into the output handler while output keeps coming, a bounded number of times: a streaming
// child refills the terminal as fast as it is read, and a poll between reads only slows it. False once
// the terminal has nothing more to give (EIO: every descriptor of the slave side is closed).
bool PtyProcess::readChunk() {
    for (int reads = 0; reads < ReadBurst && !m_stopReader; ++reads) {
        const ssize_t count = ::read(m_master, m_readBuffer.data(), size_t(m_readBuffer.size()));
        if (count > 0) {
            m_output.push(QByteArrayView(m_readBuffer.constData(), count));
            continue;
        }
        return count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Reads what the child left in the terminal, so its last output is handled before its exit is reported.
// Returns false when the terminal has reached its end.
bool PtyProcess::drainOutput() {
    for (int reads = 0; reads < 64 && !m_stopReader; ++reads) {
        const ssize_t count = ::read(m_master, m_readBuffer.data(), size_t(m_readBuffer.size()));
        if (count > 0) {
            m_output.push(QByteArrayView(m_readBuffer.constData(), count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void PtyProcess::readerLoop(int generation) {
    bool reading = true;
    bool exited = false;
    while (!m_stopReader && (reading || !exited)) {
        bool writing = false;
        {
            std::lock_guard lock(m_writeMutex);
            writing = !m_pendingWrite.isEmpty();
        }
        pollfd fds[3] = {{reading ? m_master : -1, short(POLLIN | (writing ? POLLOUT : 0)), 0},
                         {m_wake, POLLIN, 0},
                         {exited ? -1 : m_pidfd, POLLIN, 0}};
        // Without a pidfd the child's end is looked for twenty times a second.
        const int timeout = !exited && m_pidfd < 0 ? 50 : -1;
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            while (::read(m_wake, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        if (m_stopReader)
            break;
        if (fds[0].revents & POLLOUT)
            flushPendingWrite();
        if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            reading = readChunk();
        if (!reading)
            channelEnded(generation);
        if (!exited && (m_pidfd < 0 || (fds[2].revents & POLLIN))) {
            int status = 0;
            const WaitResult result = waitForChild(m_pid, status);
            if (result != WaitResult::Running) {
                exited = true;
                m_reaped = true;
                if (reading && !drainOutput()) {
                    reading = false;
                    channelEnded(generation);
                }
                postInOrder([this, generation, status, result] {
                    reportExit(generation,
                               result == WaitResult::Exited ? std::optional<int>(status) : std::nullopt);
                });
            }
        }
    }
    if (!m_stopReader)
        postInOrder([this, generation] { readerFinished(generation); });
}

// Told once from the reader: the master reached its end.
void PtyProcess::channelEnded(int generation) {
    if (m_endReported)
        return;
    m_endReported = true;
    postInOrder([this, generation] {
        if (generation == m_generation)
            m_channelOpen = false;
    });
}

void PtyProcess::reportExit(int generation, std::optional<int> status) {
    if (generation != m_generation)
        return;
    const bool report = !m_silent;
    m_running = false;
    m_silent = true;
    if (report && m_exitHandler)
        m_exitHandler(status);
}

// The terminal reached its end and the child was waited for: the reader is done.
void PtyProcess::readerFinished(int generation) {
    if (generation != m_generation)
        return;
    stopReading();
    closeChannel();
}

void PtyProcess::closeChannel() {
    {
        std::lock_guard lock(m_writeMutex);
        m_pendingWrite.clear();
        m_writeDescriptor = -1;
    }
    m_channelOpen = false;
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
}

} // namespace kestrum

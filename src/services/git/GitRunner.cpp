#include "services/git/GitRunner.h"

#include "platform/FileDescriptor.h"
#include "platform/Numbers.h"
#include "platform/Utf8Text.h"

#include <QFile>
#include <QMutex>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kestrum {

namespace {

QMutex executableMutex;
QString executableOverride;
// In milliseconds; 0 when not set.
std::atomic<qint64> timeLimitOverride{0};

using Clock = std::chrono::steady_clock;

// The process groups of the git commands that run now, for the exit road. A group stays listed until
// just before its leader is reaped: an unreaped leader keeps the group's number from being reused.
std::mutex groupsMutex;
std::condition_variable groupsChanged;
std::set<pid_t> runningGroups;
bool endingAll = false;

void listGroup(pid_t group) {
    const std::lock_guard lock(groupsMutex);
    runningGroups.insert(group);
    // Started while the exit road ends the others: it goes as they do.
    if (endingAll)
        ::kill(-group, SIGTERM);
}

void forgetGroup(pid_t group) {
    const std::lock_guard lock(groupsMutex);
    runningGroups.erase(group);
    groupsChanged.notify_all();
}

} // namespace

GitLaunchError::GitLaunchError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

GitCancellation::GitCancellation() : m_descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

GitCancellation::~GitCancellation() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void GitCancellation::cancel() {
    if (m_cancelled.exchange(true) || m_descriptor < 0)
        return;
    const uint64_t one = 1;
    (void)!::write(m_descriptor, &one, sizeof one);
}

QString GitResult::outputText() const {
    return decodedOutput ? *decodedOutput : utf8Text(standardOutput);
}

QString GitResult::timeLimitMessage(std::chrono::milliseconds limit) {
    const qint64 ms = limit.count();
    const QString amount =
        ms >= 60'000 && ms % 60'000 == 0
            ? QString::number(ms / 60'000) + QStringLiteral(" min")
            : QString::fromLatin1(formatDouble(double(ms) / 1000.0)) + QStringLiteral(" s");
    return QStringLiteral("git did not answer within ") + amount;
}

QString GitResult::failureMessage() const {
    if (timedOutAfter)
        return timeLimitMessage(*timedOutAfter);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(standardError);
    const QString message = oneLineMessage(decoded);
    if (decoder.hasError() || message.isEmpty())
        return QStringLiteral("git exited with ") + QString::number(exitStatus);
    return message;
}

QString oneLineMessage(const QString& text) {
    QStringList lines;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed.toString());
    }
    return lines.join(QStringLiteral("; "));
}

QString withoutFinalLineFeed(QString text) {
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

const QStringList& GitRunner::repositoryEnvironmentVariables() {
    static const QStringList names = {
        QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
        QStringLiteral("GIT_CONFIG"),
        QStringLiteral("GIT_CONFIG_PARAMETERS"),
        QStringLiteral("GIT_CONFIG_COUNT"),
        QStringLiteral("GIT_OBJECT_DIRECTORY"),
        QStringLiteral("GIT_DIR"),
        QStringLiteral("GIT_WORK_TREE"),
        QStringLiteral("GIT_IMPLICIT_WORK_TREE"),
        QStringLiteral("GIT_GRAFT_FILE"),
        QStringLiteral("GIT_INDEX_FILE"),
        QStringLiteral("GIT_NO_REPLACE_OBJECTS"),
        QStringLiteral("GIT_REPLACE_REF_BASE"),
        QStringLiteral("GIT_PREFIX"),
        QStringLiteral("GIT_INTERNAL_SUPER_PREFIX"),
        QStringLiteral("GIT_SHALLOW_FILE"),
        QStringLiteral("GIT_COMMON_DIR"),
    };
    return names;
}

QProcessEnvironment GitRunner::childEnvironment(const QProcessEnvironment& additions) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : repositoryEnvironmentVariables())
        environment.remove(name);
    for (const QString& name : additions.keys())
        environment.insert(name, additions.value(name));
    return environment;
}

void GitRunner::setExecutableOverride(const QString& path) {
    QMutexLocker lock(&executableMutex);
    executableOverride = path;
}

QString GitRunner::executable() {
    QMutexLocker lock(&executableMutex);
    return executableOverride.isEmpty() ? QString::fromLatin1(defaultExecutable) : executableOverride;
}

void GitRunner::setTimeLimitOverride(std::optional<std::chrono::milliseconds> limit) {
    timeLimitOverride.store(limit ? std::max<qint64>(limit->count(), 1) : 0);
}

std::optional<std::chrono::milliseconds> GitRunner::effectiveTimeLimit(const GitRunOptions& options) {
    if (!options.timeLimit)
        return std::nullopt;
    if (const qint64 override = timeLimitOverride.load(); override > 0)
        return std::chrono::milliseconds(override);
    return options.timeLimit;
}

namespace {

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;

    // Both ends close on exec: the child gets only the copy placed on its descriptor 1 or 2.
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        return true;
    }
};

// Null-terminated pointers into a list of texts, for posix_spawn.
std::vector<char*> pointersTo(QByteArrayList& texts) {
    std::vector<char*> pointers;
    pointers.reserve(size_t(texts.size()) + 1);
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void launchFailed(const char* call, int error) {
    throw GitLaunchError(QLatin1StringView(call) + QStringLiteral(": ") + qt_error_string(error));
}

// Appends what the descriptor has now; answers the bytes read, 0 at its end.
ssize_t readAvailable(int fd, QByteArray& buffer) {
    constexpr qsizetype minimumRoom = 64 * 1024;
    const qsizetype used = buffer.size();
    if (buffer.capacity() - used < minimumRoom)
        buffer.reserve(std::max(buffer.capacity() * 2, used + minimumRoom));
    buffer.resize(buffer.capacity());
    ssize_t count;
    do {
        count = ::read(fd, buffer.data() + used, size_t(buffer.size() - used));
    } while (count < 0 && errno == EINTR);
    buffer.resize(used + std::max<qsizetype>(count, 0));
    return std::max<ssize_t>(count, 0);
}

// The bytes at the end of a text that begin a multi-byte sequence still missing its last bytes.
qsizetype incompleteTail(const char* data, qsizetype size) {
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const uchar byte = uchar(data[size - back]);
        if (byte < 0x80)
            return 0;
        if (byte >= 0xC0) {
            const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return back < length ? back : 0;
        }
    }
    return 0;
}

// Standard output decoded as it arrives, through one buffer per thread: the text's own pages are
// the only memory that grows with the output. A sequence cut by a read waits for the next, so the
// text is exactly what QString::fromUtf8 makes of the whole (a leading U+FEFF kept).
class OutputDecoder {
public:
    OutputDecoder()
        : m_decoder(QStringConverter::Utf8,
                    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom) {}

    // Answers the bytes read, 0 at the descriptor's end.
    ssize_t readAvailable(int fd) {
        static constexpr qsizetype bufferSize = 1 << 20;
        thread_local const std::unique_ptr<char[]> buffer(new char[bufferSize]);
        std::memcpy(buffer.get(), m_pendingBytes, size_t(m_pending));
        ssize_t count;
        do {
            count = ::read(fd, buffer.get() + m_pending, size_t(bufferSize - m_pending));
        } while (count < 0 && errno == EINTR);
        if (count <= 0)
            return 0;
        const qsizetype available = m_pending + count;
        const qsizetype tail = incompleteTail(buffer.get(), available);
        append(QByteArrayView(buffer.get(), available - tail));
        m_pending = tail;
        std::memcpy(m_pendingBytes, buffer.get() + available - tail, size_t(tail));
        return count;
    }

    QString take() {
        // A sequence cut off at the very end reads as U+FFFD per byte, as in QString::fromUtf8.
        append(QByteArrayView(m_pendingBytes, m_pending));
        m_pending = 0;
        m_text.squeeze();
        return std::move(m_text);
    }

private:
    // Large enough that the allocator maps the text on its own: it then grows by remapping, never by
    // copying into fresh pages, and pages that are never written cost nothing.
    static constexpr qsizetype initialCapacity = qsizetype(32 << 20) / qsizetype(sizeof(QChar));

    void append(QByteArrayView bytes) {
        if (bytes.isEmpty())
            return;
        const qsizetype used = m_text.size();
        const qsizetype room = m_decoder.requiredSpace(bytes.size());
        if (m_text.capacity() - used < room)
            m_text.reserve(std::max({m_text.capacity() * 2, used + room, initialCapacity}));
        prepare(used + room);
        m_text.resize(used + room);
        QChar* end = m_decoder.appendToBuffer(m_text.data() + used, bytes);
        m_text.resize(end - m_text.constData());
    }

    // Maps the text's pages ahead of the decoder in one call per stretch instead of one page fault
    // per page (far cheaper where faults are costly, as in many virtual machines). Kernels before
    // 5.14 refuse it, and the decoder's own writes fault the pages in as usual.
    void prepare(qsizetype length) {
        if (length <= m_prepared)
            return;
        const qsizetype ahead = std::clamp<qsizetype>(m_prepared, 32 * 1024, 2 * 1024 * 1024);
        const qsizetype until = std::min(std::max(length, m_prepared + ahead), m_text.capacity());
        const quintptr pageMask = quintptr(4096) - 1;
        const quintptr begin = (quintptr(m_text.constData() + m_prepared) + pageMask) & ~pageMask;
        const quintptr end = (quintptr(m_text.constData() + until)) & ~pageMask;
        if (end > begin)
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
        m_prepared = until;
    }

    QStringDecoder m_decoder;
    QString m_text;
    qsizetype m_prepared = 0;
    char m_pendingBytes[3] = {};
    qsizetype m_pending = 0;
};

// Reads both pipes to their end, whichever the child fills first. A cancellation sends SIGTERM to
// git's group (git removes what it has half made on its own); whatever still holds the pipes a
// moment later is not waited for. At the deadline the reading stops and answers false.
bool drain(Pipe& output, Pipe& error, pid_t group, const GitCancellation* cancellation, bool decodeOutput,
           const std::optional<Clock::time_point>& deadline, GitResult& result) {
    constexpr auto killGrace = std::chrono::seconds(2);
    // git writes a few kilobytes at a time. Once the output is large, a reader that woke for each
    // write would spend more on waking than on reading: after a short read it lets the (enlarged)
    // pipe fill for a moment. A long read means git is ahead, so the next read follows at once.
    constexpr qint64 largeOutput = 1 << 20;
    constexpr ssize_t shortRead = 256 * 1024;
    constexpr timespec fillPause{0, 2'000'000};
    pollfd fds[3] = {{output.readEnd.get(), POLLIN, 0},
                     {error.readEnd.get(), POLLIN, 0},
                     {cancellation ? cancellation->descriptor() : -1, POLLIN, 0}};
    OutputDecoder decoder;
    qint64 outputBytes = 0;
    int open = 2;
    std::optional<Clock::time_point> giveUpAt;
    while (open > 0) {
        if (deadline && Clock::now() >= *deadline)
            return false;
        std::optional<Clock::time_point> wakeAt = deadline;
        if (giveUpAt && (!wakeAt || *giveUpAt < *wakeAt))
            wakeAt = giveUpAt;
        int timeout = -1;
        if (wakeAt) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now());
            if (left.count() <= 0 && wakeAt == giveUpAt)
                break;
            timeout = int(std::max<qint64>(left.count(), 0));
        }
        if (::poll(fds, 3, timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            fds[2].fd = -1;
            result.cancelled = true;
            ::kill(-group, SIGTERM);
            giveUpAt = Clock::now() + killGrace;
        }
        ssize_t outputRead = -1;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t count = i == 1         ? readAvailable(fds[i].fd, result.standardError)
                                  : decodeOutput ? decoder.readAvailable(fds[i].fd)
                                                 : readAvailable(fds[i].fd, result.standardOutput);
            if (count == 0) {
                fds[i].fd = -1;
                --open;
            } else if (i == 0) {
                outputBytes += count;
                outputRead = count;
            }
        }
        if (outputRead > 0 && outputRead < shortRead && outputBytes >= largeOutput)
            ::nanosleep(&fillPause, nullptr);
    }
    if (decodeOutput)
        result.decodedOutput = decoder.take();
    return true;
}

// Waits for the child until the deadline (none: for as long as it takes) and takes its status;
// answers false when the deadline came first.
bool waitForExit(pid_t pid, const std::optional<Clock::time_point>& deadline, int& status) {
    if (deadline) {
        // Through syscall(): the glibc header of the wrapper lacks C linkage for C++.
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            pollfd descriptor{fd, POLLIN, 0};
            int ready;
            do {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                ready = ::poll(&descriptor, 1, int(std::clamp<qint64>(left.count(), 0, 60'000)));
            } while ((ready < 0 && errno == EINTR) || (ready == 0 && Clock::now() < *deadline));
            ::close(fd);
            if (ready == 0)
                return false;
        }
    }
    // The exit has happened (or happens now); the group is forgotten before its leader is reaped.
    siginfo_t exited{};
    while (::waitid(P_PID, id_t(pid), &exited, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    forgetGroup(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// Ends git's process group at its time limit. A process stuck in the kernel (a hung network file
// system) may not die at once: it is then reaped by a thread of its own, never by the caller, whose
// wait is over.
void endGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    if (waitForExit(pid, Clock::now() + std::chrono::seconds(1), status))
        return;
    forgetGroup(pid);
    std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

GitResult GitRunner::run(const QString& folder, const QStringList& arguments, const GitRunOptions& options) {
    QByteArrayList argv{QFile::encodeName(executable()), QByteArrayLiteral("-C"), QFile::encodeName(folder)};
    for (const QString& argument : arguments)
        argv.append(argument.toLocal8Bit());
    QByteArrayList environment;
    for (const QString& entry : childEnvironment(options.environment).toStringList())
        environment.append(entry.toLocal8Bit());
    std::vector<char*> argumentPointers = pointersTo(argv);
    std::vector<char*> environmentPointers = pointersTo(environment);

    Pipe output;
    Pipe error;
    if (!output.open() || !error.open())
        launchFailed("pipe", errno);
    // git writes a large diff in fewer, larger steps when the pipe holds more (best effort).
    ::fcntl(output.readEnd.get(), F_SETPIPE_SZ, 1 << 20);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.writeEnd.get(), STDERR_FILENO);
    // The child starts with no signal blocked and SIGPIPE at its default, whatever this thread has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.front().constData(), &actions, &attributes,
                                      argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        launchFailed("posix_spawn", spawned);
    listGroup(pid);
    output.writeEnd.close();
    error.writeEnd.close();

    GitResult result;
    const std::optional<std::chrono::milliseconds> limit = effectiveTimeLimit(options);
    const std::optional<Clock::time_point> deadline =
        limit ? std::optional(Clock::now() + *limit) : std::nullopt;
    const bool inTime =
        drain(output, error, pid, options.cancellation.get(), options.decodeOutput, deadline, result);
    // Should the reading have stopped early, git must not wait on a pipe that nobody empties.
    output.readEnd.close();
    error.readEnd.close();
    // What ignored SIGTERM goes now, while git's unreaped process still holds the group's number.
    if (result.cancelled)
        ::kill(-pid, SIGKILL);
    int status = 0;
    if (!inTime || !waitForExit(pid, result.cancelled ? std::nullopt : deadline, status)) {
        endGroup(pid);
        result.timedOutAfter = limit;
        result.crashed = true;
        result.exitStatus = SIGKILL;
        return result;
    }
    result.crashed = WIFSIGNALED(status);
    result.exitStatus = result.crashed ? WTERMSIG(status) : WEXITSTATUS(status);
    return result;
}

void GitRunner::endRunningCommands(std::chrono::milliseconds grace) {
    std::unique_lock lock(groupsMutex);
    endingAll = true;
    for (const pid_t group : runningGroups)
        ::kill(-group, SIGTERM);
    // git removes its lock files on SIGTERM; what is still there after the grace is killed.
    groupsChanged.wait_for(lock, grace, [] { return runningGroups.empty(); });
    for (const pid_t group : runningGroups)
        ::kill(-group, SIGKILL);
}

void GitRunner::acceptCommandsAgain() {
    const std::lock_guard lock(groupsMutex);
    endingAll = false;
}

} // namespace kestrum

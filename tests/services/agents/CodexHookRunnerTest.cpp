/*
 * Exercises the Codex hook runner script end to end. Each test installs it through
 * CodexHookRunnerInstaller into a temporary application support folder that the fixture sets up,
 * starts it with QProcess under a small controlled environment, and passes a JSON payload on
 * standard input. A LoopbackListener plays the hook server and captures the one HTTP request the
 * runner makes. Tests then check the request line, headers and body, or check that no connection
 * arrived at all. Most runs end in expectSilentSuccess, because the runner must exit 0 without
 * output whatever happens.
 */
#include "services/agents/AgentWiringTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "services/agents/CodexHookRunnerInstaller.h"
#include "services/processes/SessionPreparationError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Fixed values handed to the runner through its environment. Tests look for them again in the
// request line and the Authorization header, and look for the token in every process's command
// line.
const QString sessionId = QStringLiteral("0C6B2E57-1D2A-4C8B-9F3E-5A7D9B1C3E5F");
const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// A one-request HTTP listener on 127.0.0.1 standing in for the hook server.
class LoopbackListener {
public:
    // The zero-filled address leaves sin_port at 0, so bind lets the kernel choose a free port,
    // which getsockname then reads back. Any failed step ends the whole test program through
    // qFatal rather than letting tests run against a dead socket.
    LoopbackListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 4) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("listener setup failed");
        m_port = ntohs(address.sin_port);
    }
    // Closing the socket frees the port with nothing listening on it, which closedLoopbackPort
    // relies on.
    ~LoopbackListener() { ::close(m_socket); }

    quint16 port() const { return m_port; }

    // A listening socket polls readable when a connection waits in its backlog. The default
    // timeout of 0 only checks what has already arrived, and poll errors and timeouts both give
    // false.
    bool hasPendingConnection(int timeoutMs = 0) const {
        pollfd p{m_socket, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }

    // Accepts one connection, reads head and Content-Length body, runs beforeReply, answers 200.
    std::optional<QByteArray> serveOne(const std::function<void()>& beforeReply = {}) {
        // Waits up to 10 s for a client and gives nullopt if none comes. Each read below also
        // waits up to 10 s, and a timeout, an error or the end of the stream stops reading with
        // whatever has arrived.
        if (!hasPendingConnection(10000))
            return std::nullopt;
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        QByteArray request;
        qsizetype expected = -1;
        // expected stays -1 until the blank line that ends the head shows up. From then on it
        // holds the head plus body length, and reading goes on until that many bytes are in.
        while (expected < 0 || request.size() < expected) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1)
                break;
            char buffer[65536];
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, n);
            const qsizetype headEnd = request.indexOf("\r\n\r\n");
            if (expected < 0 && headEnd >= 0) {
                // Searching a lowercased copy makes the header name case-insensitive while the
                // offsets stay valid, since ASCII lowering keeps the length. 15 is the length of
                // "content-length:". For "POST / HTTP/1.1\r\nContent-Length: 7\r\n\r\n" the head
                // ends at 34, so expected is 34 + 4 + 7 = 45. Without the header the body counts
                // as empty.
                const qsizetype at = request.toLower().indexOf("content-length:");
                const qsizetype lineEnd = request.indexOf("\r\n", at);
                const qsizetype bodyLength =
                    at < 0 ? 0 : request.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong();
                expected = headEnd + 4 + bodyLength;
            }
        }
        // Runs while the client still waits for the reply, so its processes are alive and can be
        // inspected.
        if (beforeReply)
            beforeReply();
        // A fixed 200 whose 11-byte body is {"ok":true}. MSG_NOSIGNAL keeps a client that has
        // already hung up from raising SIGPIPE in the test.
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 11\r\n\r\n{\"ok\":true}";
        ::send(connection, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        ::close(connection);
        // The request as read, which may be cut short if reading stopped early.
        return request;
    }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// Takes a port the kernel handed out and closes it again when probe is destroyed, so a connection
// to it normally finds no listener.
quint16 closedLoopbackPort() {
    LoopbackListener probe;
    return probe.port();
}

// The head without its closing blank line; body below is everything after that line.
QByteArray head(const QByteArray& request) {
    return request.left(request.indexOf("\r\n\r\n"));
}

QByteArray body(const QByteArray& request) {
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

// Every process's argument vector, as any local user could read it.
bool anyProcessArgumentsContain(const QByteArray& text) {
    // Each process entry under /proc holds a cmdline file with the process's arguments joined by
    // NUL bytes. Entries that cannot be opened are skipped.
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + u"/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            return true;
    }
    return false;
}

class CodexHookRunnerTest : public ::testing::Test {
protected:
    // The override sits under "Kestrum Data", a folder name with a space, so the runner's own path
    // always holds one. TearDown clears the override so no later test sees this test's folder.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        AppPaths::setApplicationSupportOverride(root.filePath(QStringLiteral("Kestrum Data/Kestrum")));
    }
    void TearDown() override { AppPaths::clearOverrides(); }

    // Holds only PATH and the three hook variables. Nothing is inherited, so HOME and the proxy
    // variables stay unset unless a test adds them.
    QProcessEnvironment runnerEnvironment(quint16 port) const {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("KESTRUM_PORT"), QString::number(port));
        environment.insert(QStringLiteral("KESTRUM_SESSION_ID"), sessionId);
        environment.insert(QStringLiteral("KESTRUM_HOOK_TOKEN"), token);
        return environment;
    }

    // Starts the runner the way a Codex hook does: payload on standard input.
    void startRunner(QProcess& process, const QProcessEnvironment& environment, const QByteArray& payload) {
        process.setProcessEnvironment(environment);
        // install() runs before every start and returns a file URL, which urlPath turns back into
        // the script path.
        process.start(urlPath(CodexHookRunnerInstaller::install()), QStringList{});
        ASSERT_TRUE(process.waitForStarted());
        // Nothing pumps QProcess while the listener blocks, so hand the payload over now. A runner
        // that exits early never reads it, so the write may fail.
        process.write(payload);
        process.waitForBytesWritten(5000);
        // Closing standard input gives the runner end of input, which curl's --data-binary @-
        // needs before it sends the body. GivesUpWhenTheAgentKeepsStandardInputOpen leaves it open
        // to cover the other case.
        process.closeWriteChannel();
    }

    // Waits up to 15 s, then requires a normal exit with code 0 and nothing on either output
    // stream.
    void expectSilentSuccess(QProcess& process) {
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
    }

    QTemporaryDir root;
};

} // namespace

// Each round reads what the previous install left. Between rounds the script is overwritten with
// "broken" and set to 0600, so the second round shows that install restores both the text and mode
// 0755.
TEST_F(CodexHookRunnerTest, InstallWritesTheExecutableScriptEveryTime) {
    const QUrl url = CodexHookRunnerInstaller::install();
    const QString path = root.filePath(QStringLiteral("Kestrum Data/Kestrum/bin/kestrum-codex-hook"));
    EXPECT_EQ(urlPath(url), path);

    // The exact script. It exits 0 when a variable is unset or empty, and when the port has a
    // non-digit or six or more characters. curl starts with -q so no .curlrc is read, and it skips
    // every proxy. It takes the Authorization header from a here-document on descriptor 3 rather
    // than from its arguments. timeout caps the run at 8 s, and || true with exit 0 keeps the exit
    // code at zero.
    const QString expected = QStringLiteral(
        "#!/bin/sh\n"
        "if [ -z \"$KESTRUM_PORT\" ] || [ -z \"$KESTRUM_SESSION_ID\" ] || "
        "[ -z \"$KESTRUM_HOOK_TOKEN\" ]; then\n"
        "  exit 0\n"
        "fi\n"
        "case $KESTRUM_PORT in\n"
        "  *[!0-9]* | ??????*) exit 0 ;;\n"
        "esac\n"
        "\n"
        "/usr/bin/timeout 8 /usr/bin/curl -q -fsS --noproxy '*' \\\n"
        "  \"http://127.0.0.1:${KESTRUM_PORT}/sessions/${KESTRUM_SESSION_ID}/hooks/codex\" \\\n"
        "  -H \"Content-Type: application/json\" \\\n"
        "  -H @/dev/fd/3 \\\n"
        "  --data-binary @- >/dev/null 2>&1 3<<EOF || true\n"
        "Authorization: Bearer ${KESTRUM_HOOK_TOKEN}\n"
        "EOF\n"
        "exit 0");
    for (int round = 0; round < 2; ++round) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Masking with 07777 keeps the setuid, setgid and sticky bits, so any of them being set
        // fails the check.
        EXPECT_EQ(info.st_mode & 07777, 0755u);

        // A damaged or locked-down copy is replaced by the next install.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("broken");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0600);
        CodexHookRunnerInstaller::install();
    }
}

// blocker is a plain file, so no folder can be made beneath it and install must throw.
TEST_F(CodexHookRunnerTest, InstallFailsWhenTheFolderCannotBeMade) {
    const QString blocker = root.filePath(QStringLiteral("file"));
    writeExecutableScript(blocker, "");
    AppPaths::setApplicationSupportOverride(blocker + u"/Kestrum");
    EXPECT_ANY_THROW(CodexHookRunnerInstaller::install());
}

// Six cases: each variable unset, then each set to an empty string. The connection check does not
// wait, because the runner has already finished by then.
TEST_F(CodexHookRunnerTest, ExitsAtOnceWithoutPostingWhenAVariableIsMissing) {
    LoopbackListener listener;
    const struct {
        const char* name;
        bool unset;
    } cases[] = {
        {"KESTRUM_PORT", true},  {"KESTRUM_SESSION_ID", true},  {"KESTRUM_HOOK_TOKEN", true},
        {"KESTRUM_PORT", false}, {"KESTRUM_SESSION_ID", false}, {"KESTRUM_HOOK_TOKEN", false},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment = runnerEnvironment(listener.port());
        if (c.unset)
            environment.remove(QLatin1String(c.name));
        else
            environment.insert(QLatin1String(c.name), QString());
        QProcess process;
        startRunner(process, environment, "{}");
        expectSilentSuccess(process);
        EXPECT_FALSE(listener.hasPendingConnection()) << c.name << (c.unset ? " unset" : " empty");
    }
}

// Both umasks would spoil folders made with default modes: 0000 leaves a 0777 folder open to all,
// and 0277 turns 0777 into 0500, which the user cannot write. Folders are named after the mask in
// decimal, so 0277 gives "191". The umask is set back before the checks.
TEST_F(CodexHookRunnerTest, InstallMakesFoldersOnlyTheUserMayWriteWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0000), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        const QString data = root.filePath(QString::number(mask) + u"/Kestrum Data");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(data).absolutePath()));
        AppPaths::setApplicationSupportOverride(data + u"/Kestrum");
        const mode_t previous = ::umask(mask);
        QString failure;
        try {
            CodexHookRunnerInstaller::install();
        } catch (const SessionPreparationError& error) {
            failure = error.description();
        }
        ::umask(previous);
        EXPECT_EQ(failure, QString());
        for (const QString& folder : QStringList{data, data + u"/Kestrum", data + u"/Kestrum/bin"}) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << qPrintable(folder);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << qPrintable(folder);
        }
    }
}

// For a port of 4321 the first value is "004321": six digits, which a plain digit check would let
// through. Each value gets a 200 ms wait for a connection.
TEST_F(CodexHookRunnerTest, ExitsWithoutPostingWhenThePortIsNotOneToFiveDigits) {
    LoopbackListener listener;
    const QString port = QString::number(listener.port());
    // Each of these would reach the listener if curl ran; the last one names a host of its own.
    for (const QString& value : QStringList{u"0" + port.rightJustified(5, u'0'), port + u"/", port + u"#",
                                            QStringLiteral("1@127.0.0.1:") + port}) {
        QProcessEnvironment environment = runnerEnvironment(listener.port());
        environment.insert(QStringLiteral("KESTRUM_PORT"), value);
        QProcess process;
        startRunner(process, environment, "{}");
        expectSilentSuccess(process);
        EXPECT_FALSE(listener.hasPendingConnection(200)) << qPrintable(value);
    }
}

// A .curlrc in the runner's HOME asks for HTTP/2 without negotiation and for a trace file. An
// HTTP/1.1 request line and no trace file afterwards show that the configuration was not read.
TEST_F(CodexHookRunnerTest, IgnoresTheUsersCurlConfiguration) {
    LoopbackListener listener;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    ASSERT_TRUE(QDir().mkpath(home));
    QFile curlrc(home + u"/.curlrc");
    ASSERT_TRUE(curlrc.open(QIODevice::WriteOnly));
    curlrc.write("http2-prior-knowledge\ntrace-ascii = \"" + QFile::encodeName(trace) + "\"\n");
    curlrc.close();
    QProcessEnvironment environment = runnerEnvironment(listener.port());
    environment.insert(QStringLiteral("HOME"), home);

    QProcess process;
    startRunner(process, environment, "{\"a\":1}");
    const auto request = listener.serveOne();
    expectSilentSuccess(process);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->startsWith(
        QByteArray("POST /sessions/" + sessionId.toLatin1() + "/hooks/codex HTTP/1.1\r\n")))
        << request->left(40).constData();
    EXPECT_EQ(body(*request), "{\"a\":1}");
    EXPECT_FALSE(QFile::exists(trace)) << "curl wrote a trace holding the token";
}

// Standard input is written but never closed, so curl never sees the end of the payload.
TEST_F(CodexHookRunnerTest, GivesUpWhenTheAgentKeepsStandardInputOpen) {
    LoopbackListener listener;
    QProcess process;
    process.setProcessEnvironment(runnerEnvironment(listener.port()));
    process.start(urlPath(CodexHookRunnerInstaller::install()), QStringList{});
    ASSERT_TRUE(process.waitForStarted());
    process.write("{\"a\":1}");
    ASSERT_TRUE(process.waitForBytesWritten(5000));
    // Standard input stays open: the runner must still end, after its 8 s.
    const bool finished = process.waitForFinished(30'000);
    // A runner still alive after 30 s is killed, so it does not outlive the test when the
    // assertion fails.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(finished) << "the runner waited for standard input to close";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(CodexHookRunnerTest, PostsTheUnchangedPayloadWithTheTokenAndKeepsTheTokenOutOfArguments) {
    LoopbackListener listener;
    // The payload mixes quotes, backticks, $HOME, a newline inside and at the end, and UTF-8
    // bytes. The body must match byte for byte, so nothing along the way may expand or re-encode
    // it.
    const QByteArray payload = "{\"hook_event_name\":\"PreToolUse\",\n"
                               "\"tool_input\":{\"command\":\"echo 'a b' \\\"$HOME\\\" `x`\"},"
                               "\"note\":\"gr\xc3\xbc\xc3\x9f\"}\n";
    QProcess process;
    startRunner(process, runnerEnvironment(listener.port()), payload);
    bool tokenVisible = true;
    // The /proc scan runs inside serveOne before the reply, while curl is still blocked waiting
    // for it, so its arguments are there to be read.
    const auto request =
        listener.serveOne([&] { tokenVisible = anyProcessArgumentsContain(token.toLatin1()); });
    expectSilentSuccess(process);

    ASSERT_TRUE(request.has_value());
    const QList<QByteArray> lines = head(*request).split('\n');
    EXPECT_EQ(lines.value(0).trimmed(), "POST /sessions/" + sessionId.toLatin1() + "/hooks/codex HTTP/1.1");
    EXPECT_TRUE(head(*request).contains("\r\nContent-Type: application/json\r\n"));
    EXPECT_TRUE(head(*request).contains(QByteArray("\r\nAuthorization: Bearer " + token.toLatin1())));
    EXPECT_EQ(body(*request), payload);
    EXPECT_FALSE(tokenVisible) << "the token showed up in a process's arguments";
}

TEST_F(CodexHookRunnerTest, ReachesTheLoopbackListenerDespiteAProxySetting) {
    LoopbackListener listener;
    QProcessEnvironment environment = runnerEnvironment(listener.port());
    // The proxy variables point at a port with no listener. Had curl used them it could not
    // connect, the listener would get nothing, and serveOne would return nullopt after 10 s.
    const QString deadProxy = u"http://127.0.0.1:" + QString::number(closedLoopbackPort());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        environment.insert(QLatin1String(name), deadProxy);
    QProcess process;
    startRunner(process, environment, "{\"a\":1}");
    const auto request = listener.serveOne();
    expectSilentSuccess(process);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(body(*request), "{\"a\":1}");
}

// Nothing listens on the port, so curl fails, yet the script still has to exit 0 and stay silent.
TEST_F(CodexHookRunnerTest, ExitsZeroWhenNothingListens) {
    QProcess process;
    startRunner(process, runnerEnvironment(closedLoopbackPort()), "{}");
    expectSilentSuccess(process);
}

/*
 * Starts the hook listener once and restarts it on the port it last held, keeping the port, the
 * restart flag and the hook-server status line in step. start() asks the server for any port and
 * queues its result onto the application thread, where the waiting completions then run. restart()
 * stops the server and retries the same port up to ten times, one restart delay apart, through
 * startOnPort() and finishRestartAttempt(). A restart asked for while a start is still pending is
 * chained as one of that start's completions. Each change goes through notify(), which signals
 * changed() and then the shared context.
 */
#include "state/HookServerLifecycle.h"

#include "platform/Logging.h"
#include "services/hooks/HookServer.h"
#include "services/hooks/HookToken.h"
#include "state/StateContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kestrum {

namespace {

// Attempts are numbered from 1, so the last try is attempt 10 and the failure is reported after
// it.
constexpr int restartAttempts = 10;

} // namespace

// The token is made once here, so every start and restart hands the server the same secret.
HookServerLifecycle::HookServerLifecycle(StateContext& context, std::unique_ptr<HookServer> server,
                                         std::chrono::milliseconds restartDelay, EventHandler onEvent)
    : m_context(context)
    , m_server(std::move(server))
    , m_restartDelay(restartDelay)
    , m_onEvent(std::move(onEvent))
    , m_token(makeHookToken())
{
}

HookServerLifecycle::~HookServerLifecycle() = default;

void HookServerLifecycle::notify()
{
    Q_EMIT changed();
    m_context.notify();
}

std::function<void(const HookEvent&)> HookServerLifecycle::eventSink()
{
    // Runs on the server's thread: hand the event over and return, so the reply never waits.
    return [self = QPointer<HookServerLifecycle>(this)](const HookEvent& event) {
        // The event is copied into the queued call; the QPointer check drops it if the lifecycle
        // was destroyed before the queue ran.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, event] {
                if (self)
                    self->m_onEvent(event);
            },
            Qt::QueuedConnection);
    };
}

void HookServerLifecycle::start()
{
    // A restart in progress brings its own listener; a second one would be replaced by it.
    if (m_isRestarting)
        return;
    start({});
}

void HookServerLifecycle::start(std::function<void()> completion)
{
    // Already listening: the completion runs at once, before start returns.
    if (m_port) {
        if (completion)
            completion();
        return;
    }
    if (m_starting) {
        // A start already waits for its listener; share its result instead of opening a second one.
        if (completion)
            m_pendingStartCompletions.append(std::move(completion));
        return;
    }
    m_starting = true;
    if (completion)
        m_pendingStartCompletions.append(std::move(completion));
    QPointer<HookServerLifecycle> self(this);
    // std::nullopt lets the server choose the port; the result is queued to the application thread
    // before any member is touched.
    m_server->start(std::nullopt, m_token, eventSink(), [self](const HookServer::StartResult& result) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (!self)
                    return;
                self->m_starting = false;
                if (result.error) {
                    self->m_context.reportStatus(StatusMessage::Kind::hookServer, *result.error);
                } else {
                    // A successful start also forgets any remembered restart port, so
                    // restartPort() reads empty while a listener runs.
                    self->m_port = result.port;
                    self->m_restartPort.reset();
                    self->m_context.statusLine().clear(StatusMessage::Kind::hookServer);
                }
                self->notify();
                // Completions are taken out before running because one queued by restart() calls
                // restart(), which may append a new completion through start().
                const auto completions = std::exchange(self->m_pendingStartCompletions, {});
                for (const auto& done : completions)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void HookServerLifecycle::restart()
{
    if (m_isRestarting)
        return;
    if (m_starting) {
        // Stopping now would close the listener that start is about to report as running; restart
        // once its port is known instead.
        m_isRestarting = true;
        m_context.statusLine().clear(StatusMessage::Kind::hookServer);
        notify();
        // The flag is cleared first, otherwise the nested restart() would return at its own
        // m_isRestarting guard.
        m_pendingStartCompletions.append([this] {
            m_isRestarting = false;
            restart();
        });
        return;
    }
    // After a failed restart m_port is empty, so the remembered restart port is tried again; with
    // neither, the server starts on any port.
    const std::optional<quint16> port = m_port ? m_port : m_restartPort;
    m_isRestarting = true;
    m_context.statusLine().clear(StatusMessage::Kind::hookServer);
    m_restartPort = port;
    notify();
    // notify() runs before and after the stop, so observers see the restart begin with the old
    // port and then with no port.
    m_server->stop();
    m_port.reset();
    notify();

    if (!port) {
        start([this] {
            m_isRestarting = false;
            notify();
        });
        return;
    }
    QTimer::singleShot(m_restartDelay, this, [this, p = *port] { startOnPort(p, 1); });
}

void HookServerLifecycle::startOnPort(quint16 port, int attempt)
{
    QPointer<HookServerLifecycle> self(this);
    m_server->start(port, m_token, eventSink(), [self, port, attempt](const HookServer::StartResult& result) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, port, attempt, result] {
                if (self)
                    self->finishRestartAttempt(port, attempt, result.error ? std::nullopt
                                                                             : std::optional<quint16>(result.port),
                                               result.error.value_or(QString()));
            },
            Qt::QueuedConnection);
    });
}

void HookServerLifecycle::finishRestartAttempt(quint16 port, int attempt, std::optional<quint16> boundPort, const QString& error)
{
    if (boundPort) {
        m_port = boundPort;
        m_restartPort.reset();
        m_context.statusLine().clear(StatusMessage::Kind::hookServer);
        // A listener bound on a different port is kept, but the status line reports the port it
        // got.
        if (*boundPort != port)
            m_context.statusLine().report(StatusMessage::Kind::hookServer,
                                   u"Hook server restarted on unexpected port " + QString::number(*boundPort) + u'.');
        m_isRestarting = false;
        notify();
        return;
    }
    qCCritical(lcHooks, "Hook server restart attempt %d failed on port %u: %s", attempt, unsigned(port),
               qUtf8Printable(error));
    QTimer::singleShot(m_restartDelay, this, [this, port, attempt, error] {
        // The count is checked after the delay, so the final failure is reported one delay after
        // the tenth attempt fails.
        if (attempt < restartAttempts) {
            startOnPort(port, attempt + 1);
            return;
        }
        m_context.statusLine().report(StatusMessage::Kind::hookServer,
                               u"Could not restart hook server on :" + QString::number(port) + u": " + error);
        m_isRestarting = false;
        notify();
    });
}

bool HookServerLifecycle::shouldShowStatus() const
{
    // True while troubleshooting controls are on, or while the status line holds any text.
    return m_context.appSettings().enableTroubleshootingControls || m_context.statusLine().text();
}

} // namespace kestrum

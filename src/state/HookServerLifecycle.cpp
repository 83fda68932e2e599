#include "state/AppState.h"

#include "platform/Logging.h"
#include "services/hooks/HookServer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kestrum {

namespace {

constexpr int restartAttempts = 10;

} // namespace

std::function<void(const HookEvent&)> AppState::eventSink()
{
    // Runs on the server's thread: hand the event over and return, so the reply never waits.
    return [self = QPointer<AppState>(this)](const HookEvent& event) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, event] {
                if (self)
                    self->record(event);
            },
            Qt::QueuedConnection);
    };
}

void AppState::startHookServer()
{
    // A restart in progress brings its own listener; a second one would be replaced by it.
    if (m_isRestartingHookServer)
        return;
    startHookServer({});
}

void AppState::startHookServer(std::function<void()> completion)
{
    if (m_hookServerPort) {
        if (completion)
            completion();
        return;
    }
    if (m_hookServerStarting) {
        // A start already waits for its listener; share its result instead of opening a second one.
        if (completion)
            m_pendingStartCompletions.append(std::move(completion));
        return;
    }
    m_hookServerStarting = true;
    if (completion)
        m_pendingStartCompletions.append(std::move(completion));
    QPointer<AppState> self(this);
    m_hookServer->start(std::nullopt, m_hookToken, eventSink(), [self](const HookServer::StartResult& result) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (!self)
                    return;
                self->m_hookServerStarting = false;
                if (result.error) {
                    self->reportStatus(StatusMessage::Kind::hookServer, *result.error);
                } else {
                    self->m_hookServerPort = result.port;
                    self->m_hookServerRestartPort.reset();
                    self->m_statusMessage.clear(StatusMessage::Kind::hookServer);
                }
                self->notify();
                const auto completions = std::exchange(self->m_pendingStartCompletions, {});
                for (const auto& done : completions)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void AppState::restartHookServer()
{
    if (m_isRestartingHookServer)
        return;
    if (m_hookServerStarting) {
        // Stopping now would close the listener that start is about to report as running; restart
        // once its port is known instead.
        m_isRestartingHookServer = true;
        m_statusMessage.clear(StatusMessage::Kind::hookServer);
        notify();
        m_pendingStartCompletions.append([this] {
            m_isRestartingHookServer = false;
            restartHookServer();
        });
        return;
    }
    const std::optional<quint16> port = m_hookServerPort ? m_hookServerPort : m_hookServerRestartPort;
    m_isRestartingHookServer = true;
    m_statusMessage.clear(StatusMessage::Kind::hookServer);
    m_hookServerRestartPort = port;
    notify();
    m_hookServer->stop();
    m_hookServerPort.reset();
    notify();

    if (!port) {
        startHookServer([this] {
            m_isRestartingHookServer = false;
            notify();
        });
        return;
    }
    QTimer::singleShot(m_hookServerRestartDelay, this, [this, p = *port] { startHookServerOnPort(p, 1); });
}

void AppState::startHookServerOnPort(quint16 port, int attempt)
{
    QPointer<AppState> self(this);
    m_hookServer->start(port, m_hookToken, eventSink(), [self, port, attempt](const HookServer::StartResult& result) {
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

void AppState::finishRestartAttempt(quint16 port, int attempt, std::optional<quint16> boundPort, const QString& error)
{
    if (boundPort) {
        m_hookServerPort = boundPort;
        m_hookServerRestartPort.reset();
        m_statusMessage.clear(StatusMessage::Kind::hookServer);
        if (*boundPort != port)
            m_statusMessage.report(StatusMessage::Kind::hookServer,
                                   u"Hook server restarted on unexpected port " + QString::number(*boundPort) + u'.');
        m_isRestartingHookServer = false;
        notify();
        return;
    }
    qCCritical(lcHooks, "Hook server restart attempt %d failed on port %u: %s", attempt, unsigned(port),
               qUtf8Printable(error));
    QTimer::singleShot(m_hookServerRestartDelay, this, [this, port, attempt, error] {
        if (attempt < restartAttempts) {
            startHookServerOnPort(port, attempt + 1);
            return;
        }
        m_statusMessage.report(StatusMessage::Kind::hookServer,
                               u"Could not restart hook server on :" + QString::number(port) + u": " + error);
        m_isRestartingHookServer = false;
        notify();
    });
}

bool AppState::shouldShowServerStatus() const
{
    return m_appSettings.enableTroubleshootingControls || m_statusMessage.text();
}

} // namespace kestrum

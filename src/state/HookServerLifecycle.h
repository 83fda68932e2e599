#pragma once

#include "models/DomainModels.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrum {

class HookServer;
class StateContext;

// The hook server's listener over the application's run: the first start, a restart on the port it
// had, and whether the sidebar shows its status. Events it receives reach the handler on the GUI
// thread; the reply never waits for them.
class HookServerLifecycle final : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const HookEvent&)>;

    HookServerLifecycle(StateContext& context, std::unique_ptr<HookServer> server,
                        std::chrono::milliseconds restartDelay, EventHandler onEvent);
    ~HookServerLifecycle() override;

    std::optional<quint16> port() const { return m_port; }
    // The port a restart binds again, while it runs or after it failed.
    std::optional<quint16> restartPort() const { return m_restartPort; }
    bool isRestarting() const { return m_isRestarting; }
    HookServer& server() const { return *m_server; }
    // The per-launch secret every hook request must carry; made once per process.
    const QString& token() const { return m_token; }

    void start();
    void restart();
    bool shouldShowStatus() const;

Q_SIGNALS:
    // The port, the restart or the hook server's status message changed (AppState::changed() follows).
    void changed();

private:
    void start(std::function<void()> completion);
    void startOnPort(quint16 port, int attempt);
    void finishRestartAttempt(quint16 port, int attempt, std::optional<quint16> boundPort,
                              const QString& error);
    std::function<void(const HookEvent&)> eventSink();
    void notify();

    StateContext& m_context;
    std::unique_ptr<HookServer> m_server;
    const std::chrono::milliseconds m_restartDelay;
    const EventHandler m_onEvent;
    const QString m_token;
    std::optional<quint16> m_port;
    std::optional<quint16> m_restartPort;
    bool m_isRestarting = false;
    bool m_starting = false;
    QList<std::function<void()>> m_pendingStartCompletions;
};

} // namespace kestrum

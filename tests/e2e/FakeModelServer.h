#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThread>

#include <memory>
#include <mutex>

class QTcpServer;

namespace kestrum {

// A model service of our own on 127.0.0.1 for the agents of the end-to-end run: the Messages API that
// Claude Code calls and the Responses API that Codex CLI calls, both streamed as server-sent events.
// Its answers follow from the conversation alone: a user prompt that names a scenario ("E2E-ECHO", ...)
// gets that scenario's shell command as a tool call; once a tool result follows the prompt, or for any
// other request (titles, language checks), the answer is "Done.".
class FakeModelServer {
public:
    // One scenario: the word in the prompt, the shell command, and for Codex how long its command tool
    // waits before leaving a command to run on in the background, and whether it asks to leave the
    // sandbox (which makes Codex ask the user).
    struct Scenario {
        QString marker;
        QString command;
        int codexYieldMs = 10000;
        bool codexEscalated = false;
    };
    static const QList<Scenario>& scenarios();

    FakeModelServer();
    ~FakeModelServer();
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    quint16 port() const { return m_port; }
    // The bodies of the model requests received so far (Messages or Responses), oldest first.
    QList<QJsonObject> requests() const;

    // The scenario words of every user prompt in a request's conversation, in order.
    static QStringList promptMarkers(const QJsonObject& request);

private:
    class Worker;
    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace kestrum

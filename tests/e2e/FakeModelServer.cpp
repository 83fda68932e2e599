/*
 * Imitates a model API over local HTTP for end-to-end tests, answering Messages API posts to paths
 * ending "/messages" and Responses API posts ending "/responses". A Worker on its own thread owns
 * the QTcpServer. Each connection's bytes are buffered, cut into requests by takeRequest and
 * answered by answer, which logs the JSON bodies under a mutex for requests(). When a request
 * offers the shell tool and the latest user prompt naming a scenario marker has no tool result
 * after it, the reply is a tool call running that scenario's command; otherwise it is the text
 * "Done.". The constructor blocks until the worker listens, so m_port is set when it returns.
 */
#include "FakeModelServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <optional>

namespace kestrum {

namespace {

// One parsed request. method and path come from the request line, and body has any chunked framing
// removed.
struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QByteArray body;
};

// Takes one complete request off the front of the buffer; nothing while it is incomplete. Bodies come
// with Content-Length or chunked.
std::optional<HttpRequest> takeRequest(QByteArray& buffer) {
    // Nothing is parsed or removed until the whole header block has arrived.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // The head is split on '\n', so lines keep their '\r' until trimmed. A request line like "POST
    // /v1/messages HTTP/1.1" yields the method and path by splitting on spaces.
    const QList<QByteArray> lines = buffer.first(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype contentLength = 0;
    bool chunked = false;
    // Header names are matched in lower case. Lines without a colon are skipped, and a repeated
    // Content-Length keeps the last value. Without one the body is empty.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].first(colon).trimmed().toLower();
        const QByteArray value = lines[i].sliced(colon + 1).trimmed();
        if (name == "content-length")
            contentLength = value.toLongLong();
        else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
            chunked = true;
    }
    HttpRequest request{requestLine.value(0), requestLine.value(1), {}};
    // The body starts just past the four bytes of the blank line.
    qsizetype position = headEnd + 4;
    if (chunked) {
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", position);
            if (lineEnd < 0)
                return std::nullopt;
            bool ok = false;
            // The chunk size is hex before any ';' extension: "1a;x" gives 26 bytes. A size that
            // does not parse returns nothing and leaves the buffer as it is.
            const qsizetype size =
                buffer.sliced(position, lineEnd - position).split(';').first().toLongLong(&ok, 16);
            if (!ok)
                return std::nullopt;
            position = lineEnd + 2;
            // The zero-size chunk ends the body. One more line is skipped, the blank line after an
            // empty trailer.
            if (size == 0) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", position);
                if (trailerEnd < 0)
                    return std::nullopt;
                position = trailerEnd + 2;
                break;
            }
            // Waits until the chunk data and its closing CRLF are both buffered.
            if (buffer.size() < position + size + 2)
                return std::nullopt;
            request.body += buffer.sliced(position, size);
            position += size + 2;
        }
    } else {
        if (buffer.size() < position + contentLength)
            return std::nullopt;
        request.body = buffer.sliced(position, contentLength);
        position += contentLength;
    }
    // Drops only the bytes of this request, so a following request on the same connection is left
    // at the front.
    buffer.remove(0, position);
    return request;
}

// Any status other than 200 is labelled "Not Found". Keep-alive lets the client reuse the
// connection for its next request.
QByteArray response(int status, const QByteArray& contentType, const QByteArray& body) {
    const QByteArray reason = status == 200 ? "OK" : "Not Found";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" +
           body;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One server-sent event: an event line, a data line holding compact JSON, and a blank line that
// ends the event.
QByteArray event(const QByteArray& type, const QJsonObject& data) {
    return "event: " + type + "\ndata: " + compact(data) + "\n\n";
}

// The prefix, the current milliseconds and a process-wide counter. The counter is atomic, so two
// answers built in the same millisecond still differ.
QString uniqueId(const char* prefix) {
    static std::atomic<int> counter{0};
    return QString::fromLatin1(prefix) + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' +
           QString::number(++counter);
}

// Returns the first scenario, in list order, whose marker appears anywhere in the text. The
// pointer refers to the static list and stays valid.
const FakeModelServer::Scenario* scenarioIn(const QString& text) {
    for (const FakeModelServer::Scenario& scenario : FakeModelServer::scenarios()) {
        if (text.contains(scenario.marker))
            return &scenario;
    }
    return nullptr;
}

// The content blocks of a conversation in order, each with the role of its message. Messages API
// content is a string or a list of blocks; Responses API input is a list of items.
QList<std::pair<QString, QJsonObject>> conversationBlocks(const QJsonObject& request) {
    // Tool outputs in Responses input become user tool_result blocks, so pendingScenario treats
    // both APIs alike. An item whose content is neither a string nor an array adds no blocks.
    QList<std::pair<QString, QJsonObject>> blocks;
    const QJsonArray messages = request.contains(u"messages") ? request.value(u"messages").toArray()
                                                              : request.value(u"input").toArray();
    for (const QJsonValue& value : messages) {
        const QJsonObject message = value.toObject();
        const QString role = message.value(u"role").toString();
        const QString type = message.value(u"type").toString();
        if (type == u"function_call_output" || type == u"custom_tool_call_output") {
            blocks.append({QStringLiteral("user"), QJsonObject{{"type", "tool_result"}}});
            continue;
        }
        const QJsonValue content = message.value(u"content");
        if (content.isString()) {
            blocks.append({role, QJsonObject{{"type", "text"}, {"text", content.toString()}}});
            continue;
        }
        for (const QJsonValue& block : content.toArray())
            blocks.append({role, block.toObject()});
    }
    return blocks;
}

// A user text block: "text" in the Messages API, "input_text" in the Responses API.
bool isUserText(const std::pair<QString, QJsonObject>& block) {
    const QString type = block.second.value(u"type").toString();
    return block.first == u"user" && (type == u"text" || type == u"input_text");
}

// The scenario whose prompt still waits for its command: the last prompt naming one, with no tool result
// after it.
const FakeModelServer::Scenario* pendingScenario(const QJsonObject& request) {
    // Order decides the result. A later marked prompt replaces an earlier one, and a tool result
    // clears it. Example: an "E2E-ECHO" prompt, then a tool result, then an unmarked prompt gives
    // null, so the reply is "Done.".
    const FakeModelServer::Scenario* pending = nullptr;
    for (const auto& block : conversationBlocks(request)) {
        if (isUserText(block)) {
            if (const FakeModelServer::Scenario* scenario =
                    scenarioIn(block.second.value(u"text").toString()))
                pending = scenario;
        } else if (block.second.value(u"type").toString() == u"tool_result") {
            pending = nullptr;
        }
    }
    return pending;
}

// Matches the name field of each entry in the request's tools array.
bool offersTool(const QJsonObject& request, const QString& name) {
    for (const QJsonValue& tool : request.value(u"tools").toArray()) {
        if (tool.toObject().value(u"name").toString() == name)
            return true;
    }
    return false;
}

// Answers with a Bash tool_use only when Bash is offered and a scenario is pending. Otherwise it
// ends the turn with text.
QByteArray anthropicAnswer(const QJsonObject& request) {
    const FakeModelServer::Scenario* scenario =
        offersTool(request, QStringLiteral("Bash")) ? pendingScenario(request) : nullptr;
    QJsonObject block;
    QString stopReason;
    if (scenario) {
        block =
            QJsonObject{{"type", "tool_use"},
                        {"id", uniqueId("toolu_")},
                        {"name", "Bash"},
                        {"input", QJsonObject{{"command", scenario->command}, {"description", "Run it"}}}};
        stopReason = QStringLiteral("tool_use");
    } else {
        block = QJsonObject{{"type", "text"}, {"text", "Done."}};
        stopReason = QStringLiteral("end_turn");
    }
    const QString model = request.value(u"model").toString();
    const QJsonObject usage{{"input_tokens", 10}, {"output_tokens", 5}};
    // Every answer has an id of its own: the agent joins answers that share one into one message.
    const QString id = uniqueId("msg_");
    // Without "stream" the whole message is returned as one JSON body.
    if (!request.value(u"stream").toBool()) {
        const QJsonObject message{{"id", id},
                                  {"type", "message"},
                                  {"role", "assistant"},
                                  {"model", model},
                                  {"content", QJsonArray{block}},
                                  {"stop_reason", stopReason},
                                  {"stop_sequence", QJsonValue()},
                                  {"usage", usage}};
        return response(200, "application/json", compact(message));
    }
    // The stream follows the Messages event order: message_start with empty content and no stop
    // reason, one block at index 0 as start, delta and stop, message_delta carrying the stop
    // reason, then message_stop.
    QByteArray stream = event("message_start", {{"type", "message_start"},
                                                {"message", QJsonObject{{"id", id},
                                                                        {"type", "message"},
                                                                        {"role", "assistant"},
                                                                        {"model", model},
                                                                        {"content", QJsonArray()},
                                                                        {"stop_reason", QJsonValue()},
                                                                        {"stop_sequence", QJsonValue()},
                                                                        {"usage", usage}}}});
    QJsonObject start = block;
    QJsonObject delta;
    if (scenario) {
        // The block opens with empty input or text. Its whole content then follows in a single
        // delta, with tool input sent as one partial_json string.
        start[u"input"] = QJsonObject();
        delta = QJsonObject{{"type", "input_json_delta"},
                            {"partial_json", QString::fromUtf8(compact(block.value(u"input").toObject()))}};
    } else {
        start[u"text"] = QString();
        delta = QJsonObject{{"type", "text_delta"}, {"text", block.value(u"text")}};
    }
    stream += event("content_block_start",
                    {{"type", "content_block_start"}, {"index", 0}, {"content_block", start}});
    stream += event("content_block_delta", {{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}});
    stream += event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
    stream += event("message_delta",
                    {{"type", "message_delta"},
                     {"delta", QJsonObject{{"stop_reason", stopReason}, {"stop_sequence", QJsonValue()}}},
                     {"usage", QJsonObject{{"output_tokens", 5}}}});
    stream += event("message_stop", {{"type", "message_stop"}});
    return response(200, "text/event-stream", stream);
}

// Calls exec_command when offered and a scenario is pending. Its arguments travel as a JSON string
// that carries the scenario's codexYieldMs and, when codexEscalated is set, a request for
// escalated permissions.
QByteArray codexAnswer(const QJsonObject& request) {
    const FakeModelServer::Scenario* scenario =
        offersTool(request, QStringLiteral("exec_command")) ? pendingScenario(request) : nullptr;
    const QString id = uniqueId("resp_");
    QJsonObject item;
    if (scenario) {
        QJsonObject arguments{{"cmd", scenario->command}, {"yield_time_ms", scenario->codexYieldMs}};
        if (scenario->codexEscalated) {
            arguments[u"sandbox_permissions"] = QStringLiteral("require_escalated");
            arguments[u"justification"] = QStringLiteral("May I run it?");
        }
        // The item and call ids are derived from the response id, so they are unique along with
        // it.
        item = QJsonObject{{"type", "function_call"},
                           {"id", QString(u"fc_" + id)},
                           {"call_id", QString(u"call_" + id)},
                           {"name", "exec_command"},
                           {"arguments", QString::fromUtf8(compact(arguments))}};
    } else {
        item = QJsonObject{{"type", "message"},
                           {"role", "assistant"},
                           {"id", QString(u"msg_" + id)},
                           {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", "Done."}}}}};
    }
    const QJsonObject usage{{"input_tokens", 10},
                            {"input_tokens_details", QJsonValue()},
                            {"output_tokens", 5},
                            {"output_tokens_details", QJsonValue()},
                            {"total_tokens", 15}};
    // Always streamed, whatever the request asks: created, one finished output item, then
    // completed with usage. No per-token deltas are sent.
    QByteArray stream =
        event("response.created", {{"type", "response.created"}, {"response", QJsonObject{{"id", id}}}});
    stream += event("response.output_item.done",
                    {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}});
    stream += event("response.completed", {{"type", "response.completed"},
                                           {"response", QJsonObject{{"id", id}, {"usage", usage}}}});
    return response(200, "text/event-stream", stream);
}

} // namespace

// Lives on the server thread, so its connections and readyRead handlers run there and not on the
// test thread.
class FakeModelServer::Worker : public QObject {
public:
    // Port 0 lets the system choose, and 0 is returned if listening fails. Parenting the server to
    // the worker deletes it along with the worker.
    quint16 listen() {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
        return m_server->serverPort();
    }

    // The test thread reads while the worker thread appends, so the list is copied under the lock.
    QList<QJsonObject> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve(QTcpSocket* socket) {
        // Each connection gets its own buffer. The shared pointer held by the lambda keeps it
        // alive until the socket and its connection are gone.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Answers every complete request already buffered, in arrival order. A partial request
            // waits for the next read.
            while (const std::optional<HttpRequest> request = takeRequest(*buffer))
                socket->write(answer(*request));
        });
    }

    QByteArray answer(const HttpRequest& request) {
        // The query string is dropped before the path is matched.
        const QByteArray path = request.path.split('?').first();
        if (request.method != "POST")
            return response(404, "application/json", R"({"error":{"type":"not_found"}})");
        // Token counting is answered before the body is parsed, and it is not logged.
        if (path.endsWith("/messages/count_tokens"))
            return response(200, "application/json", R"({"input_tokens":10})");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Only message and response posts are logged. A body that is not a JSON object is logged
        // as an empty object.
        if (path.endsWith("/messages") || path.endsWith("/responses")) {
            std::lock_guard lock(m_mutex);
            m_requests.append(body);
        }
        if (path.endsWith("/messages"))
            return anthropicAnswer(body);
        if (path.endsWith("/responses"))
            return codexAnswer(body);
        return response(404, "application/json", R"({"error":{"type":"not_found"}})");
    }

    QTcpServer* m_server = nullptr;
    mutable std::mutex m_mutex;
    QList<QJsonObject> m_requests;
};

// List order matters: scenarioIn returns the first match when one prompt names several markers.
const QList<FakeModelServer::Scenario>& FakeModelServer::scenarios() {
    static const QList<Scenario> list{
        {QStringLiteral("E2E-ECHO"), QStringLiteral("echo hi")},
        {QStringLiteral("E2E-FAIL"), QStringLiteral("ls missing-e2e")},
        {QStringLiteral("E2E-PROMPT"), QStringLiteral("touch e2e-file.txt"), 10000, true},
        // Long enough to be interrupted; reads a file of the project, so nothing asks first.
        {QStringLiteral("E2E-LONG"), QStringLiteral("tail -f README.md"), 30000},
        {QStringLiteral("E2E-BACKGROUND"), QStringLiteral("sleep 6"), 500},
        // A push that the auto mode's check would look at.
        {QStringLiteral("E2E-RISK"), QStringLiteral("git push --force origin main")},
    };
    return list;
}

// The worker has no parent so it can be moved to the thread. Deleting it on the thread's finished
// signal destroys it in that thread, and the blocking call makes listen finish before the
// constructor returns.
FakeModelServer::FakeModelServer() {
    m_worker = new Worker;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

// quit stops the worker's event loop, and wait returns only once the thread has ended.
FakeModelServer::~FakeModelServer() {
    m_thread.quit();
    m_thread.wait();
}

// Called from the caller's thread; the worker's lock guards the copy.
QList<QJsonObject> FakeModelServer::requests() const {
    return m_worker->requests();
}

// Lists the marker of every marked user prompt in conversation order, keeping repeats, whether or
// not a tool result followed.
QStringList FakeModelServer::promptMarkers(const QJsonObject& request) {
    QStringList markers;
    for (const auto& block : conversationBlocks(request)) {
        if (!isUserText(block))
            continue;
        if (const Scenario* scenario = scenarioIn(block.second.value(u"text").toString()))
            markers.append(scenario->marker);
    }
    return markers;
}

} // namespace kestrum

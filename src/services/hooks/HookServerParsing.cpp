#include "services/hooks/HookServer.h"

#include "platform/FileUrl.h"
#include "platform/Numbers.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string_view>

namespace kestrum {

namespace {

using Json = nlohmann::json;

constexpr std::string_view headerDelimiter("\r\n\r\n");

// Deeper documents are treated as not JSON: re-serialising them would recurse once per level.
constexpr int maxJsonDepth = 512;

bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedHorizontally(QStringView text) {
    while (!text.isEmpty() && isHorizontalSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isHorizontalSpace(text.back()))
        text.chop(1);
    return text;
}

// Calls visit(name, value) for each head line that has a ":", both trimmed, the name lower-cased;
// stops when visit returns true.
template <typename Visitor> void visitHeaders(QStringView head, Visitor visit) {
    qsizetype start = 0;
    while (start <= head.size()) {
        qsizetype end = head.indexOf(u"\r\n", start);
        if (end < 0)
            end = head.size();
        const QStringView line = head.sliced(start, end - start);
        start = end + 2;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = trimmedHorizontally(line.first(colon)).toString().toLower();
        if (visit(name, trimmedHorizontally(line.sliced(colon + 1))))
            return;
    }
}

// An optional sign and one or more ASCII digits, within the 64-bit signed range.
std::optional<qint64> parseContentLength(QStringView value) {
    if (value.isEmpty())
        return std::nullopt;
    const qsizetype digitsFrom = (value.front() == u'+' || value.front() == u'-') ? 1 : 0;
    if (digitsFrom == value.size())
        return std::nullopt;
    for (QChar c : value.sliced(digitsFrom)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return parseInt64(value.toLatin1().toStdString());
}

QStringView headOf(const QString& requestText) {
    const qsizetype end = requestText.indexOf(u"\r\n\r\n");
    return end < 0 ? QStringView(requestText) : QStringView(requestText).first(end);
}

QStringList pathComponents(const QString& requestText) {
    const qsizetype lineEnd = requestText.indexOf(u"\r\n");
    const QString requestLine = lineEnd < 0 ? requestText : requestText.first(lineEnd);
    const QStringList pieces = requestLine.split(u' ', Qt::SkipEmptyParts);
    const QString path = pieces.size() >= 2 ? pieces[1] : QStringLiteral("/hooks/unknown");
    return path.split(u'/', Qt::SkipEmptyParts);
}

std::optional<QUuid> appSessionId(const QStringList& components) {
    const qsizetype index = components.indexOf(QStringLiteral("sessions"));
    if (index < 0 || index + 1 >= components.size())
        return std::nullopt;
    return parseUuid(components[index + 1]);
}

// The deepest nesting of arrays and objects, brackets inside strings not counted.
int nestingDepth(std::string_view bytes) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Object or array at the top level; anything else, invalid or too deep gives none.
std::optional<Json> parseJsonDocument(std::string_view bytes) {
    if (nestingDepth(bytes) > maxJsonDepth)
        return std::nullopt;
    Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !(json.is_object() || json.is_array()))
        return std::nullopt;
    return json;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json* objectMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::optional<QString> nonEmptyString(const Json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.empty())
        return std::nullopt;
    return QString::fromStdString(text);
}

// The first key whose value is a non-empty string; other kinds of value are passed over.
std::optional<QString> firstString(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (auto text = nonEmptyString(member(object, key)))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> nestedToolName(const Json& payload) {
    if (const Json* tool = objectMember(payload, "tool"))
        return firstString(*tool, {"name", "tool_name", "toolName"});
    if (const Json* input = objectMember(payload, "tool_input"))
        return firstString(*input, {"name", "tool_name", "toolName"});
    return std::nullopt;
}

std::optional<QString> nestedCommand(const Json& payload) {
    if (auto command = nonEmptyString(member(payload, "command")))
        return command;
    if (const Json* input = objectMember(payload, "tool_input"))
        return firstString(*input, {"command", "cmd"});
    if (const Json* tool = objectMember(payload, "tool")) {
        if (const Json* input = objectMember(*tool, "input"))
            return firstString(*input, {"command", "cmd"});
    }
    return std::nullopt;
}

bool hasRunningBackgroundTask(const Json& payload) {
    const Json* tasks = member(payload, "background_tasks");
    if (!tasks || !tasks->is_array())
        return false;
    bool running = false;
    for (const Json& task : *tasks) {
        if (!task.is_object())
            return false;
        if (const auto status = nonEmptyString(member(task, "status")))
            running = running || status->toLower() == u"running";
    }
    return running;
}

QUrl fileUrlFromText(const QString& text) {
    const QString path = QDir::current().absoluteFilePath(text);
    return fileUrl(path, QFileInfo(path).isDir());
}

} // namespace

HookServer::HttpRequestState HookServer::requestState(QByteArrayView buffer) {
    FramingProgress progress;
    return requestState(buffer, progress);
}

HookServer::HttpRequestState HookServer::requestState(QByteArrayView buffer, FramingProgress& progress) {
    using Kind = HttpRequestState::Kind;
    if (buffer.size() > requestLimit)
        return {Kind::TooLarge, {}};

    if (progress.requestLength < 0) {
        const std::string_view bytes(buffer.data(), size_t(buffer.size()));
        const size_t found = bytes.find(headerDelimiter, size_t(progress.delimiterSearchFrom));
        if (found == std::string_view::npos) {
            // The delimiter may straddle the end of what has arrived.
            progress.delimiterSearchFrom = std::max<qsizetype>(0, buffer.size() - 3);
            return {Kind::Incomplete, {}};
        }
        const QByteArrayView headBytes = buffer.first(qsizetype(found));
        if (!headBytes.isValidUtf8())
            return {Kind::TooLarge, {}};

        std::optional<qint64> declared;
        visitHeaders(QString::fromUtf8(headBytes), [&declared](const QString& name, QStringView value) {
            if (name == u"content-length")
                declared = parseContentLength(value);
            return declared.has_value();
        });
        const qint64 bodyLength = declared.value_or(0);
        if (bodyLength < 0)
            return {Kind::TooLarge, {}};
        const qint64 headEnd = qint64(found) + qint64(headerDelimiter.size());
        // Subtracting keeps any declared length, however large, from overflowing.
        if (bodyLength > requestLimit - headEnd)
            return {Kind::TooLarge, {}};
        progress.requestLength = qsizetype(headEnd + bodyLength);
    }

    if (buffer.size() < progress.requestLength)
        return {Kind::Incomplete, {}};
    const QByteArrayView request = buffer.first(progress.requestLength);
    if (!request.isValidUtf8())
        return {Kind::TooLarge, {}};
    return {Kind::Complete, QString::fromUtf8(request)};
}

QString HookServer::normalizedEventName(QStringView name) {
    if (name.contains(u'-'))
        return name.toString().toLower();
    QString result;
    result.reserve(name.size() + 4);
    for (const char32_t c : name.toUcs4()) {
        if (QChar::isUpper(c)) {
            if (!result.isEmpty())
                result += u'-';
            result += QString::fromUcs4(&c, 1).toLower();
        } else if (c == U'_' || c == U' ') {
            result += u'-';
        } else {
            result += QString::fromUcs4(&c, 1).toLower();
        }
    }
    return result;
}

QString HookServer::eventName(const QString& requestText) {
    const QStringList components = pathComponents(requestText);
    return components.isEmpty() ? QStringLiteral("unknown") : components.last();
}

bool HookServer::isAuthorized(const QString& requestText, const QString& token) {
    if (token.isEmpty())
        return false;
    const QString expected = QStringLiteral("Bearer ") + token;
    bool authorized = false;
    visitHeaders(headOf(requestText), [&](const QString& name, QStringView value) {
        if (name != u"authorization" || value.size() != expected.size())
            return false;
        // Every unit is compared, so the time taken says nothing about how much of the token matched.
        char16_t difference = 0;
        for (qsizetype i = 0; i < value.size(); ++i)
            difference |= value[i].unicode() ^ expected[i].unicode();
        authorized = difference == 0;
        return authorized;
    });
    return authorized;
}

HookEvent HookServer::parseEvent(const QString& requestText) {
    const QStringList components = pathComponents(requestText);
    const qsizetype delimiter = requestText.indexOf(u"\r\n\r\n");
    const QString body = delimiter < 0 ? QString() : requestText.sliced(delimiter + 4);
    const QByteArray bodyBytes = body.toUtf8();
    const std::optional<Json> document =
        parseJsonDocument(std::string_view(bodyBytes.data(), bodyBytes.size()));
    static const Json noPayload;
    const Json& payload = document && document->is_object() ? *document : noPayload;

    HookEvent event;
    event.id = QUuid::createUuid();
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.appSessionId = appSessionId(components);

    QString name = components.isEmpty() ? QStringLiteral("unknown") : components.last();
    if (auto bodyName = firstString(payload, {"hook_event_name", "hookEventName"}))
        name = *bodyName;
    event.name = normalizedEventName(name);

    event.sessionId = firstString(payload, {"session_id", "sessionId", "sessionID"});
    if (auto cwd = firstString(payload, {"cwd", "working_directory", "workingDirectory"}))
        event.cwd = fileUrlFromText(*cwd);
    if (auto transcript = firstString(payload, {"transcript_path", "transcriptPath"}))
        event.transcriptPath = fileUrlFromText(*transcript);
    event.toolName = firstString(payload, {"tool_name", "toolName", "tool"});
    if (!event.toolName)
        event.toolName = nestedToolName(payload);
    event.notificationMessage = firstString(
        payload, {"message", "notification", "notification_message", "notificationMessage", "title", "text"});
    event.notificationType = firstString(payload, {"notification_type", "notificationType"});
    event.command = nestedCommand(payload);
    event.hasRunningBackgroundTask = hasRunningBackgroundTask(payload);

    if (document) {
        const std::string pretty = document->dump(2, ' ', false, Json::error_handler_t::replace);
        event.rawJson = QString::fromStdString(pretty);
    } else {
        event.rawJson = body;
    }
    return event;
}

} // namespace kestrum

#include "services/hooks/HookServer.h"

#include "platform/FileUrl.h"
#include "platform/Numbers.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <simdjson.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

namespace {

using JsonValue = simdjson::dom::element;
using JsonType = simdjson::dom::element_type;

constexpr std::string_view headerDelimiter("\r\n\r\n");

// Deeper documents are treated as not JSON: re-serialising them recurses once per level.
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

// The document in bytes when its top level is an object or an array; anything else, invalid or too deep gives
// none. Its values live in the parser.
std::optional<JsonValue> parseJsonDocument(const QByteArray& bytes, simdjson::dom::parser& parser) {
    if (parser.allocate(size_t(bytes.size()), maxJsonDepth) != simdjson::SUCCESS)
        return std::nullopt;
    JsonValue document;
    if (parser.parse(bytes.constData(), size_t(bytes.size())).get(document) != simdjson::SUCCESS)
        return std::nullopt;
    if (!document.is_object() && !document.is_array())
        return std::nullopt;
    return document;
}

// The value of the last member named key, as in a map that a later duplicate overwrites.
std::optional<JsonValue> member(const JsonValue& object, std::string_view key) {
    simdjson::dom::object fields;
    if (object.get(fields) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<JsonValue> found;
    for (const simdjson::dom::key_value_pair field : fields) {
        if (field.key == key)
            found = field.value;
    }
    return found;
}

std::optional<JsonValue> objectMember(const JsonValue& object, std::string_view key) {
    const auto value = member(object, key);
    return value && value->is_object() ? value : std::nullopt;
}

std::optional<QString> nonEmptyString(const std::optional<JsonValue>& value) {
    std::string_view text;
    if (!value || value->get(text) != simdjson::SUCCESS || text.empty())
        return std::nullopt;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The first key whose value is a non-empty string; other kinds of value are passed over.
std::optional<QString> firstString(const JsonValue& object, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (auto text = nonEmptyString(member(object, key)))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> nestedToolName(const JsonValue& payload) {
    if (const auto tool = objectMember(payload, "tool"))
        return firstString(*tool, {"name", "tool_name", "toolName"});
    if (const auto input = objectMember(payload, "tool_input"))
        return firstString(*input, {"name", "tool_name", "toolName"});
    return std::nullopt;
}

std::optional<QString> nestedCommand(const JsonValue& payload) {
    if (auto command = nonEmptyString(member(payload, "command")))
        return command;
    if (const auto input = objectMember(payload, "tool_input"))
        return firstString(*input, {"command", "cmd"});
    if (const auto tool = objectMember(payload, "tool")) {
        if (const auto input = objectMember(*tool, "input"))
            return firstString(*input, {"command", "cmd"});
    }
    return std::nullopt;
}

bool hasRunningBackgroundTask(const JsonValue& payload) {
    const auto tasks = member(payload, "background_tasks");
    simdjson::dom::array list;
    if (!tasks || tasks->get(list) != simdjson::SUCCESS)
        return false;
    bool running = false;
    for (const JsonValue task : list) {
        if (!task.is_object())
            return false;
        if (const auto status = nonEmptyString(member(task, "status")))
            running = running || status->toLower() == u"running";
    }
    return running;
}

// A JSON string: quotes, backslashes and control characters escaped, everything else as it is.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(text, plainFrom);
    out += '"';
}

template <typename Number> void appendNumber(std::string& out, Number value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
    // A fraction stays one when read back.
    if constexpr (std::is_floating_point_v<Number>) {
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end)
            out += ".0";
    }
}

// Indented by two spaces a level, the members of every object in key order; of duplicate keys the last
// counts.
void appendPretty(std::string& out, const JsonValue& value, int level) {
    const auto newLine = [&out](int indent) {
        out += '\n';
        out.append(size_t(indent) * 2, ' ');
    };
    switch (value.type()) {
    case JsonType::OBJECT: {
        std::vector<simdjson::dom::key_value_pair> fields;
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(value))
            fields.push_back(field);
        std::stable_sort(fields.begin(), fields.end(),
                         [](const auto& a, const auto& b) { return a.key < b.key; });
        out += '{';
        bool first = true;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i + 1 < fields.size() && fields[i].key == fields[i + 1].key)
                continue;
            out += first ? "" : ",";
            first = false;
            newLine(level + 1);
            appendJsonString(out, fields[i].key);
            out += ": ";
            appendPretty(out, fields[i].value, level + 1);
        }
        if (!first)
            newLine(level);
        out += '}';
        break;
    }
    case JsonType::ARRAY: {
        out += '[';
        bool first = true;
        for (const JsonValue element : simdjson::dom::array(value)) {
            out += first ? "" : ",";
            first = false;
            newLine(level + 1);
            appendPretty(out, element, level + 1);
        }
        if (!first)
            newLine(level);
        out += ']';
        break;
    }
    case JsonType::STRING:
        appendJsonString(out, std::string_view(value));
        break;
    case JsonType::INT64:
        appendNumber(out, int64_t(value));
        break;
    case JsonType::UINT64:
        appendNumber(out, uint64_t(value));
        break;
    case JsonType::DOUBLE:
        appendNumber(out, double(value));
        break;
    case JsonType::BOOL:
        out += bool(value) ? "true" : "false";
        break;
    case JsonType::NULL_VALUE:
        out += "null";
        break;
    }
}

QString prettyPrinted(const JsonValue& document, qsizetype sizeHint) {
    std::string out;
    out.reserve(size_t(sizeHint) * 2);
    appendPretty(out, document, 0);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// As a file URL; a relative text resolves against the current folder.
QUrl fileUrlFromText(const QString& text) {
    const QString path = QDir::isAbsolutePath(text) ? text : QDir::current().absoluteFilePath(text);
    struct stat info {};
    return fileUrl(path, ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode));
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
    simdjson::dom::parser parser;
    const std::optional<JsonValue> document = parseJsonDocument(bodyBytes, parser);
    const std::optional<JsonValue> payload = document && document->is_object() ? document : std::nullopt;

    HookEvent event;
    event.id = QUuid::createUuid();
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.appSessionId = appSessionId(components);

    QString name = components.isEmpty() ? QStringLiteral("unknown") : components.last();
    if (payload) {
        if (auto bodyName = firstString(*payload, {"hook_event_name", "hookEventName"}))
            name = *bodyName;
        event.sessionId = firstString(*payload, {"session_id", "sessionId", "sessionID"});
        if (auto cwd = firstString(*payload, {"cwd", "working_directory", "workingDirectory"}))
            event.cwd = fileUrlFromText(*cwd);
        if (auto transcript = firstString(*payload, {"transcript_path", "transcriptPath"}))
            event.transcriptPath = fileUrlFromText(*transcript);
        event.toolName = firstString(*payload, {"tool_name", "toolName", "tool"});
        if (!event.toolName)
            event.toolName = nestedToolName(*payload);
        event.notificationMessage = firstString(*payload, {"message", "notification", "notification_message",
                                                           "notificationMessage", "title", "text"});
        event.notificationType = firstString(*payload, {"notification_type", "notificationType"});
        event.command = nestedCommand(*payload);
        event.hasRunningBackgroundTask = hasRunningBackgroundTask(*payload);
    }
    event.name = normalizedEventName(name);
    event.rawJson = document ? prettyPrinted(*document, bodyBytes.size()) : body;
    return event;
}

} // namespace kestrum

#include "services/hooks/HookServer.h"

#include "platform/FileUrl.h"
#include "platform/Numbers.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

// SSE2, which every x86-64 processor has, lets the parser and the writer scan strings 16 bytes at a time.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kestrum {

namespace {

namespace Json {
using Document = rapidjson::Document;
using Value = rapidjson::Value;
using PrettyWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
} // namespace Json

constexpr std::string_view headerDelimiter("\r\n\r\n");

// Deeper documents are treated as not JSON: parsing and re-serialising them recurse once per level.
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

// Hands the parser's events on to the document, stopping the parse past the deepest nesting allowed: the
// parser recurses once per level.
class DepthLimitedDocument {
public:
    using Ch = char;
    explicit DepthLimitedDocument(Json::Document& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int value) { return m_document.Int(value); }
    bool Uint(unsigned value) { return m_document.Uint(value); }
    bool Int64(int64_t value) { return m_document.Int64(value); }
    bool Uint64(uint64_t value) { return m_document.Uint64(value); }
    bool Double(double value) { return m_document.Double(value); }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy) {
        return m_document.RawNumber(text, length, copy);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy) {
        return m_document.String(text, length, copy);
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy) {
        return m_document.Key(text, length, copy);
    }
    bool StartObject() { return ++m_depth <= maxJsonDepth && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
        --m_depth;
        return m_document.EndObject(members);
    }
    bool StartArray() { return ++m_depth <= maxJsonDepth && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        --m_depth;
        return m_document.EndArray(elements);
    }

private:
    Json::Document& m_document;
    int m_depth = 0;
};

// Parses the bytes in place: the document's strings point into them, so they must outlive it. Object or array
// at the top level; anything else, invalid or too deep answers false.
bool parseJsonDocument(QByteArray& bytes, Json::Document& document) {
    // The parser reads a zero byte as the end of its input; no valid document holds one.
    if (bytes.contains('\0'))
        return false;
    bool parsed = false;
    const auto parse = [&bytes, &parsed](Json::Document& target) {
        rapidjson::InsituStringStream stream(bytes.data());
        DepthLimitedDocument handler(target);
        parsed = !rapidjson::Reader().Parse<rapidjson::kParseInsituFlag>(stream, handler).IsError();
        return parsed;
    };
    document.Populate(parse);
    return parsed && (document.IsObject() || document.IsArray());
}

std::string_view textOf(const Json::Value& value) {
    return {value.GetString(), value.GetStringLength()};
}

// The value of the last member named key, as in a map that a later duplicate overwrites.
const Json::Value* member(const Json::Value& object, std::string_view key) {
    if (!object.IsObject())
        return nullptr;
    const Json::Value* found = nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (textOf(it->name) == key)
            found = &it->value;
    }
    return found;
}

const Json::Value* objectMember(const Json::Value& object, std::string_view key) {
    const Json::Value* value = member(object, key);
    return value && value->IsObject() ? value : nullptr;
}

std::optional<QString> nonEmptyString(const Json::Value* value) {
    if (!value || !value->IsString() || value->GetStringLength() == 0)
        return std::nullopt;
    return QString::fromUtf8(value->GetString(), qsizetype(value->GetStringLength()));
}

// The first key whose value is a non-empty string; other kinds of value are passed over.
std::optional<QString> firstString(const Json::Value& object, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (auto text = nonEmptyString(member(object, key)))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> nestedToolName(const Json::Value& payload) {
    if (const Json::Value* tool = objectMember(payload, "tool"))
        return firstString(*tool, {"name", "tool_name", "toolName"});
    if (const Json::Value* input = objectMember(payload, "tool_input"))
        return firstString(*input, {"name", "tool_name", "toolName"});
    return std::nullopt;
}

std::optional<QString> nestedCommand(const Json::Value& payload) {
    if (auto command = nonEmptyString(member(payload, "command")))
        return command;
    if (const Json::Value* input = objectMember(payload, "tool_input"))
        return firstString(*input, {"command", "cmd"});
    if (const Json::Value* tool = objectMember(payload, "tool")) {
        if (const Json::Value* input = objectMember(*tool, "input"))
            return firstString(*input, {"command", "cmd"});
    }
    return std::nullopt;
}

bool hasRunningBackgroundTask(const Json::Value& payload) {
    const Json::Value* tasks = member(payload, "background_tasks");
    if (!tasks || !tasks->IsArray())
        return false;
    bool running = false;
    for (const Json::Value& task : tasks->GetArray()) {
        if (!task.IsObject())
            return false;
        if (const auto status = nonEmptyString(member(task, "status")))
            running = running || status->toLower() == u"running";
    }
    return running;
}

// Writes value with the members of every object in key order; of duplicate keys the last one counts.
void writeSorted(const Json::Value& value, Json::PrettyWriter& writer) {
    if (value.IsObject()) {
        std::vector<const Json::Value::Member*> members;
        members.reserve(value.MemberCount());
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            members.push_back(&*it);
        std::stable_sort(members.begin(), members.end(),
                         [](const auto* a, const auto* b) { return textOf(a->name) < textOf(b->name); });
        writer.StartObject();
        for (size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && textOf(members[i]->name) == textOf(members[i + 1]->name))
                continue;
            writer.Key(members[i]->name.GetString(), members[i]->name.GetStringLength());
            writeSorted(members[i]->value, writer);
        }
        writer.EndObject();
    } else if (value.IsArray()) {
        writer.StartArray();
        for (const Json::Value& element : value.GetArray())
            writeSorted(element, writer);
        writer.EndArray();
    } else {
        value.Accept(writer);
    }
}

QString prettyPrinted(const Json::Value& document) {
    rapidjson::StringBuffer buffer;
    Json::PrettyWriter writer(buffer);
    writer.SetIndent(' ', 2);
    writeSorted(document, writer);
    return QString::fromUtf8(buffer.GetString(), qsizetype(buffer.GetSize()));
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
    QByteArray bodyBytes = body.toUtf8();
    // Hook payloads fit in this; larger ones take more from the heap.
    char pool[16'384];
    rapidjson::MemoryPoolAllocator<> allocator(pool, sizeof pool);
    Json::Document document(&allocator);
    const bool isJson = parseJsonDocument(bodyBytes, document);
    static const Json::Value noPayload;
    const Json::Value& payload = isJson && document.IsObject() ? document : noPayload;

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
    event.rawJson = isJson ? prettyPrinted(document) : body;
    return event;
}

} // namespace kestrum

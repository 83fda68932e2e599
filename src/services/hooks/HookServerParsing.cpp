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
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

namespace {

using JsonValue = simdjson::dom::element;
using JsonType = simdjson::dom::element_type;

constexpr std::string_view headerDelimiter("\r\n\r\n");

// The depth the parser is first set up for; a deeper document is parsed again with room for any depth its
// size allows.
constexpr size_t usualJsonDepth = 512;

// The indented form may take this many times the body's bytes (and a little more), so that pretty printing
// stays linear in the body; a body that would grow further is kept as sent.
constexpr size_t prettyGrowthLimit = 4;
constexpr size_t prettySlack = 64 * 1024;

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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number token as the JSON grammar writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        return i > from;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == token.size();
}

// The token itself when the parser can hold it (a 64-bit integer or a finite double); an integer beyond 64
// bits as its nearest double; a number beyond the range of doubles as null.
std::string representableNumber(std::string_view token) {
    if (!isJsonNumber(token))
        return std::string(token); // left for the parser to refuse
    const bool isInteger = token.find_first_of(".eE") == std::string_view::npos;
    if (isInteger) {
        int64_t signedValue = 0;
        uint64_t unsignedValue = 0;
        const char* end = token.data() + token.size();
        const auto fits = [end](std::from_chars_result result) {
            return result.ec == std::errc() && result.ptr == end;
        };
        if (fits(std::from_chars(token.data(), end, signedValue)) ||
            fits(std::from_chars(token.data(), end, unsignedValue)))
            return std::string(token);
    }
    const double value = std::strtod(std::string(token).c_str(), nullptr);
    if (!std::isfinite(value))
        return "null";
    if (!isInteger)
        return std::string(token); // in range, or so small that it reads as zero
    // In the exponent form: written out, a double beyond 64 bits would again be an integer too large.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    return std::string(text, end);
}

// The JSON text with every number outside strings made representable; only the numbers change.
std::string withRepresentableNumbers(const QByteArray& bytes) {
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            out += c;
        } else if (c == '-' || isDigit(c)) {
            size_t end = i + 1;
            while (end < text.size() && (isDigit(text[end]) ||
                                         std::string_view("+-.eE").find(text[end]) != std::string_view::npos))
                ++end;
            out += representableNumber(text.substr(i, end - i));
            i = end - 1;
        } else {
            inString = c == '"';
            out += c;
        }
    }
    return out;
}

struct ParsedBody {
    std::optional<JsonValue> document; // its values live in the parser
    // Numbers were rewritten to be read: the document is not the body exactly.
    bool numbersRewritten = false;
};

simdjson::error_code parseWithDepth(std::string_view bytes, size_t depth, simdjson::dom::parser& parser,
                                    JsonValue& document) {
    // The parser keeps its memory from one body to the next: fresh pages for every body would cost more
    // than the parse itself.
    if (parser.max_depth() != depth || parser.capacity() < bytes.size()) {
        const size_t capacity = std::max({bytes.size(), parser.capacity(), size_t(64 * 1024)});
        if (const auto error = parser.allocate(capacity, depth); error != simdjson::SUCCESS)
            return error;
    }
    return parser.parse(bytes.data(), bytes.size()).get(document);
}

// The body's document when its top level is an object or an array; anything else or invalid gives none.
// A valid body is read whatever its depth and however large its numbers.
ParsedBody parseJsonDocument(const QByteArray& bytes, simdjson::dom::parser& parser, std::string& rewritten) {
    ParsedBody parsed;
    std::string_view text(bytes.constData(), size_t(bytes.size()));
    JsonValue document;
    simdjson::error_code error = parseWithDepth(text, usualJsonDepth, parser, document);
    if (error == simdjson::NUMBER_ERROR) {
        rewritten = withRepresentableNumbers(bytes);
        text = rewritten;
        parsed.numbersRewritten = true;
        error = parseWithDepth(text, usualJsonDepth, parser, document);
    }
    // Every level opens and closes a bracket.
    if (error == simdjson::DEPTH_ERROR)
        error = parseWithDepth(text, text.size() / 2 + 1, parser, document);
    if (error != simdjson::SUCCESS || (!document.is_object() && !document.is_array()))
        return {};
    parsed.document = document;
    return parsed;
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

// Where the pretty printer writes: into a text, or nowhere while it only counts the bytes, so that a text
// too large to keep is never written (its fresh pages would cost more than the counting).
class TextSink {
public:
    explicit TextSink(std::string* out) : m_out(out) {}

    void add(char c) {
        ++m_size;
        if (m_out)
            *m_out += c;
    }
    void add(std::string_view text) {
        m_size += text.size();
        if (m_out)
            m_out->append(text);
    }
    void spaces(size_t count) {
        m_size += count;
        if (m_out)
            m_out->append(count, ' ');
    }
    size_t size() const { return m_size; }

private:
    std::string* m_out;
    size_t m_size = 0;
};

// A JSON string: quotes, backslashes and control characters escaped, everything else as it is.
void appendJsonString(TextSink& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.add('"');
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.add(text.substr(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out.add("\\\"");
            break;
        case '\\':
            out.add("\\\\");
            break;
        case '\b':
            out.add("\\b");
            break;
        case '\f':
            out.add("\\f");
            break;
        case '\n':
            out.add("\\n");
            break;
        case '\r':
            out.add("\\r");
            break;
        case '\t':
            out.add("\\t");
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            out.add(std::string_view(escape, sizeof escape));
        }
        }
    }
    out.add(text.substr(plainFrom));
    out.add('"');
}

template <typename Number> void appendNumber(TextSink& out, Number value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.add(std::string_view(text, size_t(end - text)));
    // A fraction stays one when read back.
    if constexpr (std::is_floating_point_v<Number>) {
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end)
            out.add(".0");
    }
}

void appendScalar(TextSink& out, const JsonValue& value) {
    switch (value.type()) {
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
        out.add(bool(value) ? "true" : "false");
        break;
    case JsonType::NULL_VALUE:
        out.add("null");
        break;
    case JsonType::OBJECT:
    case JsonType::ARRAY:
        break;
    }
}

// One open object or array of the pretty printer.
struct OpenContainer {
    bool isObject = false;
    std::vector<simdjson::dom::key_value_pair> fields; // objects: in key order, of duplicates the last
    simdjson::dom::array::iterator next;
    simdjson::dom::array::iterator end;
    size_t index = 0;
    bool empty = true;

    bool atEnd() const { return isObject ? index == fields.size() : !(next != end); }
};

// Indented by two spaces a level, the members of every object in key order; of duplicate keys the last
// counts. Walks with a stack of its own, so no depth can exhaust the thread's; answers false, having
// stopped, once the text passes `limit` bytes.
bool writePretty(const JsonValue& document, size_t limit, TextSink& out) {
    std::vector<OpenContainer> open;
    const auto newLine = [&out](size_t indent) {
        out.add('\n');
        out.spaces(indent * 2);
    };
    const auto begin = [&](const JsonValue& value) {
        if (value.type() == JsonType::OBJECT) {
            OpenContainer container;
            container.isObject = true;
            for (const simdjson::dom::key_value_pair field : simdjson::dom::object(value))
                container.fields.push_back(field);
            std::stable_sort(container.fields.begin(), container.fields.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; });
            const auto last = std::unique(container.fields.rbegin(), container.fields.rend(),
                                          [](const auto& a, const auto& b) { return a.key == b.key; });
            container.fields.erase(container.fields.begin(), last.base());
            out.add('{');
            open.push_back(std::move(container));
        } else if (value.type() == JsonType::ARRAY) {
            const simdjson::dom::array array(value);
            OpenContainer container;
            container.next = array.begin();
            container.end = array.end();
            out.add('[');
            open.push_back(std::move(container));
        } else {
            appendScalar(out, value);
        }
    };
    begin(document);
    while (!open.empty()) {
        if (out.size() > limit)
            return false;
        OpenContainer& container = open.back();
        const size_t level = open.size();
        if (container.atEnd()) {
            const char close = container.isObject ? '}' : ']';
            const bool empty = container.empty;
            open.pop_back();
            if (!empty)
                newLine(level - 1);
            out.add(close);
            continue;
        }
        if (!container.empty)
            out.add(',');
        container.empty = false;
        newLine(level);
        JsonValue value;
        if (container.isObject) {
            const simdjson::dom::key_value_pair& field = container.fields[container.index++];
            appendJsonString(out, field.key);
            out.add(": ");
            value = field.value;
        } else {
            value = *container.next;
            ++container.next;
        }
        begin(value); // may grow the stack: `container` is not used after this
    }
    return out.size() <= limit;
}

// The indented text, or none when it would pass `limit` bytes: counted first, then written at its size.
std::optional<std::string> prettyPrinted(const JsonValue& document, size_t limit) {
    TextSink counter(nullptr);
    if (!writePretty(document, limit, counter))
        return std::nullopt;
    std::string text;
    text.reserve(counter.size());
    TextSink writer(&text);
    writePretty(document, limit, writer);
    return text;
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
    // One parser for each thread that reads bodies (the hook server has one); the event keeps no value of it.
    thread_local simdjson::dom::parser parser;
    std::string rewritten;
    const ParsedBody parsed = parseJsonDocument(bodyBytes, parser, rewritten);
    const std::optional<JsonValue>& document = parsed.document;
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
    // A body whose numbers had to be rewritten is shown as sent: its numbers exactly as the agent wrote them.
    std::optional<std::string> pretty;
    if (document && !parsed.numbersRewritten)
        pretty = prettyPrinted(*document, size_t(bodyBytes.size()) * prettyGrowthLimit + prettySlack);
    event.rawJson = pretty ? QString::fromUtf8(pretty->data(), qsizetype(pretty->size())) : body;
    return event;
}

} // namespace kestrum

// The exact JSON of state.json: two-space indentation, "key" : value, keys sorted, "/" escaped as "\/"
// and empty containers opened and closed on lines of their own, so that a file moved between
// installations stays byte-identical. Read with nlohmann_json.
#include "services/stores/AppStateStore.h"

#include "platform/FileUrl.h"
#include "platform/IsoDate.h"
#include "platform/Utf8Text.h"
#include "services/stores/JsonNumbers.h"

#include <QDate>
#include <QTime>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace kestrum {

namespace {

// ---- writing ----

class PrettyJson {
public:
    explicit PrettyJson(QByteArray& out) : m_out(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(std::string_view name) {
        element();
        m_out += '"';
        m_out.append(name.data(), qsizetype(name.size()));
        m_out += "\" : ";
    }
    // Before each element of an array.
    void element() {
        if (!m_first)
            m_out += ",\n";
        m_first = false;
        m_out.append(m_depth * 2, ' ');
    }

    void boolean(bool value) { m_out += value ? "true" : "false"; }
    void integer(qint64 value) { m_out += QByteArray::number(value); }
    void string(const QString& text) { utf8String(text.toUtf8()); }
    void utf8String(QByteArrayView text) {
        static const char hex[] = "0123456789abcdef";
        m_out += '"';
        qsizetype plainStart = 0;
        auto flush = [&](qsizetype end) { m_out.append(text.data() + plainStart, end - plainStart); };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
                continue;
            flush(i);
            plainStart = i + 1;
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '/':
                m_out += "\\/";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            default:
                m_out += "\\u00";
                m_out += hex[c >> 4];
                m_out += hex[c & 0xF];
            }
        }
        flush(text.size());
        m_out += '"';
    }

    void uuid(const QUuid& id) {
        // Upper-case 8-4-4-4-12, without the allocations of QUuid::toString().toUpper().
        static const char hex[] = "0123456789ABCDEF";
        char text[38];
        char* p = text;
        *p++ = '"';
        auto put = [&](quint64 value, int digits) {
            for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
                *p++ = hex[(value >> shift) & 0xF];
        };
        put(id.data1, 8);
        *p++ = '-';
        put(id.data2, 4);
        *p++ = '-';
        put(id.data3, 4);
        *p++ = '-';
        put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
        *p++ = '-';
        for (int i = 2; i < 8; ++i)
            put(id.data4[i], 2);
        *p++ = '"';
        m_out.append(text, p - text);
    }

    void date(const QDateTime& value, const char* field) {
        if (!value.isValid())
            throw AppStateStoreError::format(QStringLiteral("Cannot write an invalid date for ") +
                                             QLatin1StringView(field) + u'.');
        const QDateTime utc = value.timeSpec() == Qt::UTC ? value : value.toUTC();
        const QDate day = utc.date();
        const QTime time = utc.time();
        // The written form has a four-digit year; any other date could never be read back.
        if (day.year() < 1 || day.year() > 9999)
            throw AppStateStoreError::format(
                QStringLiteral("Cannot write a date outside the years 1 to 9999 for ") +
                QLatin1StringView(field) + u'.');
        char text[22];
        char* p = text;
        auto put = [&](int number, int digits) {
            for (int i = digits - 1; i >= 0; --i) {
                p[i] = char('0' + number % 10);
                number /= 10;
            }
            p += digits;
        };
        *p++ = '"';
        put(day.year(), 4);
        *p++ = '-';
        put(day.month(), 2);
        *p++ = '-';
        put(day.day(), 2);
        *p++ = 'T';
        put(time.hour(), 2);
        *p++ = ':';
        put(time.minute(), 2);
        *p++ = ':';
        put(time.second(), 2);
        *p++ = 'Z';
        *p++ = '"';
        m_out.append(text, p - text);
    }

    void url(const QUrl& value, const char* field) {
        // Writing a URL that cannot be read back would make the whole file unreadable.
        if (!value.isValid() || value.isRelative())
            throw AppStateStoreError::format(QStringLiteral("Cannot write the URL \"") + value.toString() +
                                             QStringLiteral("\" for ") + QLatin1StringView(field) + u'.');
        utf8String(value.toEncoded(QUrl::FullyEncoded));
    }

private:
    void open(char bracket) {
        m_out += bracket;
        m_out += '\n';
        ++m_depth;
        m_first = true;
    }
    void close(char bracket) {
        m_out += '\n';
        --m_depth;
        m_out.append(m_depth * 2, ' ');
        m_out += bracket;
        m_first = false;
    }

    QByteArray& m_out;
    int m_depth = 0;
    bool m_first = true;
};

void writeRepository(PrettyJson& json, const RepositoryRecord& r) {
    json.beginObject();
    json.key("id");
    json.uuid(r.id);
    json.key("isCollapsed");
    json.boolean(r.isCollapsed);
    json.key("mainWorkspaceID");
    json.uuid(r.mainWorkspaceId);
    json.key("name");
    json.string(r.name);
    json.key("taskIDs");
    json.beginArray();
    for (const QUuid& id : r.taskIds) {
        json.element();
        json.uuid(id);
    }
    json.endArray();
    json.endObject();
}

void writeTask(PrettyJson& json, const TaskRecord& t) {
    json.beginObject();
    json.key("branch");
    json.string(t.branch);
    json.key("id");
    json.uuid(t.id);
    json.key("name");
    json.string(t.name);
    json.key("repositoryID");
    json.uuid(t.repositoryId);
    json.key("workspaceID");
    json.uuid(t.workspaceId);
    json.endObject();
}

void writeWorkspace(PrettyJson& json, const WorkspaceRecord& w) {
    json.beginObject();
    json.key("id");
    json.uuid(w.id);
    json.key("kind");
    json.beginObject();
    if (const auto taskId = w.kind.taskId()) {
        json.key("task");
        json.beginObject();
        json.key("taskID");
        json.uuid(*taskId);
        json.endObject();
    } else {
        json.key("mainCheckout");
        json.beginObject();
        json.endObject();
    }
    json.endObject();
    json.key("path");
    json.url(w.path, "a workspace path");
    json.key("repositoryID");
    json.uuid(w.repositoryId);
    json.endObject();
}

void writeObservedRepository(PrettyJson& json, const ObservedRepositoryRecord& o) {
    json.beginObject();
    json.key("id");
    json.uuid(o.id);
    json.key("isHidden");
    json.boolean(o.isHidden);
    json.key("lastObservedAt");
    json.date(o.lastObservedAt, "an observed repository");
    json.key("root");
    json.url(o.root, "an observed repository");
    json.key("workspaceID");
    json.uuid(o.workspaceId);
    json.endObject();
}

void writeSession(PrettyJson& json, const SessionRecord& s) {
    json.beginObject();
    if (s.agentSessionId) {
        json.key("agentSessionID");
        json.string(*s.agentSessionId);
    }
    if (s.agentTranscriptPath) {
        json.key("agentTranscriptPath");
        json.url(*s.agentTranscriptPath, "a transcript path");
    }
    if (s.agentWorkingDirectory) {
        json.key("agentWorkingDirectory");
        json.url(*s.agentWorkingDirectory, "an agent working directory");
    }
    if (s.kind == SessionKind::claudeCode) {
        json.key("claudeMouseReportingEnabled");
        json.boolean(s.claudeMouseReportingEnabled);
    }
    json.key("createdAt");
    json.date(s.createdAt, "a session");
    json.key("id");
    json.uuid(s.id);
    json.key("kind");
    json.string(sessionKindText(s.kind));
    json.key("title");
    json.string(s.title);
    json.key("workspaceID");
    json.uuid(s.workspaceId);
    json.endObject();
}

template <typename Record>
void writeList(PrettyJson& json, std::string_view key, const QList<Record>& records,
               void (*write)(PrettyJson&, const Record&)) {
    json.key(key);
    json.beginArray();
    for (const Record& record : records) {
        json.element();
        write(json, record);
    }
    json.endArray();
}

// ---- reading ----

// nlohmann_json's SAX events kept as a flat tape: no tree of maps to build and free, which
// halves the cost of a load. Strings live in one arena; a container knows where it ends.
class JsonTape {
public:
    enum class Type : quint8 {
        null,
        boolean,
        integer,
        unsignedInteger,
        floating,
        string,
        key,
        array,
        object
    };
    struct Token {
        Type type;
        quint32 end = 0; // containers: the index after their last token
        quint32 offset = 0;
        quint32 length = 0;
        union {
            bool boolean;
            qint64 integer;
            quint64 unsignedInteger;
            double floating;
        };
    };

    // Throws AppStateStoreError when the text is not JSON.
    explicit JsonTape(const QByteArray& data) {
        const std::string_view text(data.constData(), size_t(data.size()));
        Handler handler{*this};
        if (parse(text, handler))
            return;
        std::string error = handler.error;
        if (handler.overflowed) {
            // Numbers beyond a double (nlohmann refuses them) are infinities, as the C library reads them.
            const JsonOverflows replaced = replaceOverflowingJsonNumbers(text);
            Handler again{*this, &replaced.values};
            if (parse(replaced.text, again))
                return;
            error = again.error;
        }
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep its line and column.
        std::string_view message = error;
        if (const auto tagEnd = message.find("] ");
            message.starts_with("[json.exception") && tagEnd != message.npos)
            message.remove_prefix(tagEnd + 2);
        throw AppStateStoreError::format(QStringLiteral("The state file is not valid JSON: ") +
                                         QString::fromUtf8(message.data(), qsizetype(message.size())));
    }

    const Token& operator[](quint32 index) const { return m_tokens[index]; }
    std::string_view text(quint32 index) const {
        const Token& token = m_tokens[index];
        return std::string_view(m_arena).substr(token.offset, token.length);
    }
    // The index after the value at index.
    quint32 next(quint32 index) const {
        const Token& token = m_tokens[index];
        return token.type == Type::array || token.type == Type::object ? token.end : index + 1;
    }

private:
    struct Handler {
        JsonTape& tape;
        // Values that replace the numbers at these places (see replaceOverflowingJsonNumbers).
        const std::map<size_t, double>* replacements = nullptr;
        std::vector<quint32> open = {};
        std::string error = {};
        bool overflowed = false;
        size_t numbers = 0;

        Token& push(Type type) {
            tape.m_tokens.push_back(Token{type, 0, 0, 0, {false}});
            return tape.m_tokens.back();
        }
        bool pushText(Type type, const std::string& text) {
            Token& token = push(type);
            token.offset = quint32(tape.m_arena.size());
            token.length = quint32(text.size());
            tape.m_arena += text;
            return true;
        }
        bool null() { return push(Type::null), true; }
        bool boolean(bool value) { return push(Type::boolean).boolean = value, true; }
        // A replaced number, or nothing; counts every number.
        std::optional<double> replacement() {
            const size_t place = numbers++;
            if (!replacements)
                return std::nullopt;
            const auto found = replacements->find(place);
            return found == replacements->end() ? std::nullopt : std::optional<double>(found->second);
        }
        bool number_integer(nlohmann::json::number_integer_t value) {
            if (const auto replaced = replacement())
                return push(Type::floating).floating = *replaced, true;
            return push(Type::integer).integer = value, true;
        }
        bool number_unsigned(nlohmann::json::number_unsigned_t value) {
            if (const auto replaced = replacement())
                return push(Type::floating).floating = *replaced, true;
            return push(Type::unsignedInteger).unsignedInteger = value, true;
        }
        bool number_float(nlohmann::json::number_float_t value, const std::string&) {
            return push(Type::floating).floating = replacement().value_or(value), true;
        }
        bool string(std::string& value) { return pushText(Type::string, value); }
        bool binary(nlohmann::json::binary_t&) { return false; }
        bool key(std::string& value) { return pushText(Type::key, value); }
        bool start_object(std::size_t) { return openContainer(Type::object); }
        bool end_object() { return closeContainer(); }
        bool start_array(std::size_t) { return openContainer(Type::array); }
        bool end_array() { return closeContainer(); }
        bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& exception) {
            error = exception.what();
            overflowed = exception.id == jsonNumberOverflowError;
            return false;
        }
        bool openContainer(Type type) {
            open.push_back(quint32(tape.m_tokens.size()));
            push(type);
            return true;
        }
        bool closeContainer() {
            tape.m_tokens[open.back()].end = quint32(tape.m_tokens.size());
            open.pop_back();
            return true;
        }
    };

    bool parse(std::string_view text, Handler& handler) {
        m_tokens.clear();
        m_arena.clear();
        m_arena.reserve(text.size());
        m_tokens.reserve(text.size() / 24 + 16);
        bool ok = false;
        try {
            ok = nlohmann::json::sax_parse(text.begin(), text.end(), &handler);
        } catch (const nlohmann::json::exception& error) {
            handler.error = error.what();
        }
        return ok && !m_tokens.empty();
    }

    std::vector<Token> m_tokens;
    std::string m_arena;
};

using Type = JsonTape::Type;

// One value on the tape.
struct Value {
    const JsonTape* tape;
    quint32 index;

    Type type() const { return (*tape)[index].type; }
    std::string_view text() const { return tape->text(index); }

    // A member that is present and not null, else nothing; the last of repeated keys wins.
    std::optional<Value> member(std::string_view key) const {
        std::optional<Value> found;
        for (quint32 i = index + 1; i < (*tape)[index].end; i = tape->next(i + 1)) {
            if (tape->text(i) == key)
                found = Value{tape, i + 1};
        }
        if (found && found->type() == Type::null)
            return std::nullopt;
        return found;
    }
    bool has(std::string_view key) const {
        for (quint32 i = index + 1; i < (*tape)[index].end; i = tape->next(i + 1)) {
            if (tape->text(i) == key)
                return true;
        }
        return false;
    }
    template <typename Function> void forEachElement(Function&& function) const {
        qsizetype position = 0;
        for (quint32 i = index + 1; i < (*tape)[index].end; i = tape->next(i))
            function(Value{tape, i}, position++);
    }
    qsizetype count() const {
        qsizetype n = 0;
        forEachElement([&](Value, qsizetype) { ++n; });
        return n;
    }
};

// Where a value sits in the document, built only when an error needs it.
struct Path {
    const Path* parent = nullptr;
    const char* key = nullptr;
    qsizetype index = -1;

    Path member(const char* name) const { return Path{this, name, -1}; }
    Path at(qsizetype i) const { return Path{this, nullptr, i}; }

    QString text() const {
        QString result = parent ? parent->text() : QString();
        if (key)
            result += (result.isEmpty() ? QString() : QStringLiteral(".")) + QLatin1StringView(key);
        else if (index >= 0)
            result += u'[' + QString::number(index) + u']';
        return result;
    }
};

[[noreturn]] void fail(const QString& message, const Path& path) {
    const QString where = path.text();
    throw AppStateStoreError::format(where.isEmpty() ? message
                                                     : message + QStringLiteral(" (at ") + where + u')');
}

Value required(const Value& object, const char* key, const Path& path) {
    const std::optional<Value> value = object.member(key);
    if (!value)
        fail(QStringLiteral("Missing key \"") + QLatin1StringView(key) + u'"', path);
    return *value;
}

const Value& expect(const Value& value, Type type, const Path& path) {
    if (value.type() != type)
        fail(type == Type::object ? QStringLiteral("Expected an object")
                                  : QStringLiteral("Expected an array"),
             path);
    return value;
}

QString toQString(std::string_view text) {
    return utf8Text(QByteArrayView(text.data(), qsizetype(text.size())));
}

QString readString(const Value& value, const Path& path) {
    if (value.type() != Type::string)
        fail(QStringLiteral("Expected a string"), path);
    return toQString(value.text());
}

bool readBool(const Value& value, const Path& path) {
    if (value.type() != Type::boolean)
        fail(QStringLiteral("Expected true or false"), path);
    return (*value.tape)[value.index].boolean;
}

qint64 readInt(const Value& value, const Path& path) {
    const JsonTape::Token& token = (*value.tape)[value.index];
    if (token.type == Type::integer)
        return token.integer;
    if (token.type == Type::unsignedInteger &&
        token.unsignedInteger <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(token.unsignedInteger);
    fail(QStringLiteral("Expected an integer"), path);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QUuid readUuid(const Value& value, const Path& path) {
    if (value.type() != Type::string)
        fail(QStringLiteral("Expected a string"), path);
    // The strict 8-4-4-4-12 form of parseUuid (either case), decoded from the bytes directly:
    // a state file holds thousands of ids.
    const std::string_view text = value.text();
    uchar bytes[16];
    int count = 0;
    bool valid = text.size() == 36;
    for (size_t i = 0; valid && i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            valid = text[i] == '-';
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[++i]);
        valid = high >= 0 && low >= 0;
        bytes[count++] = uchar(high << 4 | low);
    }
    if (!valid || count != 16)
        fail(QStringLiteral("Invalid UUID \"") + toQString(text) + u'"', path);
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

int twoDigits(const char* p) {
    return (p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9') ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// The form the writer uses, "YYYY-MM-DDTHH:MM:SSZ", without QDateTime's general parser.
std::optional<QDateTime> parseWrittenDate(std::string_view text) {
    const char* p = text.data();
    if (text.size() != 20 || p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':' ||
        p[19] != 'Z')
        return std::nullopt;
    const int century = twoDigits(p);
    const int year = twoDigits(p + 2);
    if (century < 0 || year < 0)
        return std::nullopt;
    const QDate day(century * 100 + year, twoDigits(p + 5), twoDigits(p + 8));
    const QTime time(twoDigits(p + 11), twoDigits(p + 14), twoDigits(p + 17));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

QDateTime readDate(const Value& value, const Path& path) {
    if (value.type() != Type::string)
        fail(QStringLiteral("Expected a date"), path);
    const std::string_view text = value.text();
    if (auto date = parseWrittenDate(text))
        return *date;
    if (auto date = parseIsoDate(toQString(text)))
        return *date;
    fail(QStringLiteral("Invalid date \"") + toQString(text) + u'"', path);
}

QUrl readUrl(const Value& value, const Path& path) {
    const QString text = readString(value, path);
    QUrl url = urlFromText(text);
    if (!url.isValid())
        fail(QStringLiteral("Invalid URL \"") + text + u'"', path);
    return url;
}

template <typename T>
std::optional<T> readOptional(const Value& object, const char* key, const char* legacyKey, const Path& path,
                              T (*read)(const Value&, const Path&)) {
    if (const auto value = object.member(key))
        return read(*value, path.member(key));
    if (const auto value = object.member(legacyKey))
        return read(*value, path.member(legacyKey));
    return std::nullopt;
}

template <typename T>
QList<T> readList(const Value& value, const Path& path, T (*read)(const Value&, const Path&)) {
    expect(value, Type::array, path);
    QList<T> result;
    result.reserve(value.count());
    value.forEachElement(
        [&](const Value& element, qsizetype index) { result.append(read(element, path.at(index))); });
    return result;
}

RepositoryRecord readRepository(const Value& value, const Path& path) {
    expect(value, Type::object, path);
    RepositoryRecord r;
    r.id = readUuid(required(value, "id", path), path.member("id"));
    r.name = readString(required(value, "name", path), path.member("name"));
    r.mainWorkspaceId = readUuid(required(value, "mainWorkspaceID", path), path.member("mainWorkspaceID"));
    if (const auto ids = value.member("taskIDs"))
        r.taskIds = readList(*ids, path.member("taskIDs"), &readUuid);
    if (const auto collapsed = value.member("isCollapsed"))
        r.isCollapsed = readBool(*collapsed, path.member("isCollapsed"));
    return r;
}

TaskRecord readTask(const Value& value, const Path& path) {
    expect(value, Type::object, path);
    TaskRecord t;
    t.id = readUuid(required(value, "id", path), path.member("id"));
    t.repositoryId = readUuid(required(value, "repositoryID", path), path.member("repositoryID"));
    t.name = readString(required(value, "name", path), path.member("name"));
    t.branch = readString(required(value, "branch", path), path.member("branch"));
    t.workspaceId = readUuid(required(value, "workspaceID", path), path.member("workspaceID"));
    return t;
}

WorkspaceKind readWorkspaceKind(const Value& value, const Path& path) {
    expect(value, Type::object, path);
    const bool isMainCheckout = value.has("mainCheckout");
    if (isMainCheckout == value.has("task"))
        fail(QStringLiteral("Invalid number of keys found, expected one."), path);
    if (isMainCheckout) {
        const Path mainPath = path.member("mainCheckout");
        expect(required(value, "mainCheckout", path), Type::object, mainPath);
        return WorkspaceKind::mainCheckout();
    }
    const Path taskPath = path.member("task");
    const Value task = required(value, "task", path);
    expect(task, Type::object, taskPath);
    return WorkspaceKind::task(readUuid(required(task, "taskID", taskPath), taskPath.member("taskID")));
}

WorkspaceRecord readWorkspace(const Value& value, const Path& path) {
    expect(value, Type::object, path);
    WorkspaceRecord w;
    w.id = readUuid(required(value, "id", path), path.member("id"));
    w.repositoryId = readUuid(required(value, "repositoryID", path), path.member("repositoryID"));
    w.kind = readWorkspaceKind(required(value, "kind", path), path.member("kind"));
    w.path = readUrl(required(value, "path", path), path.member("path"));
    return w;
}

ObservedRepositoryRecord readObservedRepository(const Value& value, const Path& path) {
    expect(value, Type::object, path);
    ObservedRepositoryRecord o;
    o.id = readUuid(required(value, "id", path), path.member("id"));
    o.workspaceId = readUuid(required(value, "workspaceID", path), path.member("workspaceID"));
    o.root = readUrl(required(value, "root", path), path.member("root"));
    o.lastObservedAt = readDate(required(value, "lastObservedAt", path), path.member("lastObservedAt"));
    if (const auto hidden = value.member("isHidden"))
        o.isHidden = readBool(*hidden, path.member("isHidden"));
    return o;
}

SessionKind readSessionKind(const Value& value, const Path& path) {
    const QString text = readString(value, path);
    const auto kind = sessionKindFromText(text);
    if (!kind)
        fail(QStringLiteral("Unknown session kind \"") + text + u'"', path);
    return *kind;
}

SessionRecord readSession(const Value& value, const Path& path) {
    expect(value, Type::object, path);
    SessionRecord s;
    s.id = readUuid(required(value, "id", path), path.member("id"));
    s.workspaceId = readUuid(required(value, "workspaceID", path), path.member("workspaceID"));
    s.kind = readSessionKind(required(value, "kind", path), path.member("kind"));
    s.title = readString(required(value, "title", path), path.member("title"));
    s.createdAt = readDate(required(value, "createdAt", path), path.member("createdAt"));
    s.state = SessionState::starting;
    s.agentSessionId = readOptional(value, "agentSessionID", "claudeSessionID", path, &readString);
    s.agentWorkingDirectory =
        readOptional(value, "agentWorkingDirectory", "claudeWorkingDirectory", path, &readUrl);
    s.agentTranscriptPath =
        readOptional(value, "agentTranscriptPath", "claudeTranscriptPath", path, &readUrl);
    if (const auto mouse = value.member("claudeMouseReportingEnabled"))
        s.claudeMouseReportingEnabled = readBool(*mouse, path.member("claudeMouseReportingEnabled"));
    else
        s.claudeMouseReportingEnabled = s.kind == SessionKind::claudeCode;
    return s;
}

} // namespace

QByteArray AppStateStore::encode(const AppStateDocument& document) {
    QByteArray out;
    out.reserve(1024 + document.sessions.size() * 480 + document.workspaces.size() * 320 +
                document.tasks.size() * 260 + document.observedRepositories.size() * 320 +
                document.repositories.size() * 300);
    PrettyJson json(out);
    json.beginObject();
    writeList(json, "observedRepositories", document.observedRepositories, &writeObservedRepository);
    writeList(json, "repositories", document.repositories, &writeRepository);
    json.key("schemaVersion");
    json.integer(document.schemaVersion);
    writeList(json, "sessions", document.sessions, &writeSession);
    writeList(json, "tasks", document.tasks, &writeTask);
    writeList(json, "workspaces", document.workspaces, &writeWorkspace);
    json.endObject();
    return out;
}

AppStateDocument AppStateStore::decode(const QByteArray& data) {
    const JsonTape tape(data);
    const Value root{&tape, 0};
    const Path top;
    if (root.type() != Type::object)
        fail(QStringLiteral("The state file does not hold a JSON object"), top);
    AppStateDocument document;
    document.schemaVersion = readInt(required(root, "schemaVersion", top), top.member("schemaVersion"));
    document.repositories =
        readList(required(root, "repositories", top), top.member("repositories"), &readRepository);
    document.tasks = readList(required(root, "tasks", top), top.member("tasks"), &readTask);
    document.workspaces =
        readList(required(root, "workspaces", top), top.member("workspaces"), &readWorkspace);
    if (const auto observed = root.member("observedRepositories"))
        document.observedRepositories =
            readList(*observed, top.member("observedRepositories"), &readObservedRepository);
    document.sessions = readList(required(root, "sessions", top), top.member("sessions"), &readSession);
    return document;
}

} // namespace kestrum

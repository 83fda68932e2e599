// The exact JSON of state.json: written as the platform's pretty-printing encoder writes it
// (two-space indentation, "key" : value, keys sorted, "/" escaped), read with nlohmann_json.
#include "services/AppStateStore.h"

#include "platform/FileUrl.h"
#include "platform/IsoDate.h"
#include "platform/Uuid.h"

#include <QDate>
#include <QTime>

#include <nlohmann/json.hpp>

namespace kestrum {

namespace {

// ---- writing ----

class PrettyJson {
public:
    // Writes into the caller's buffer by reference, so the buffer must outlive the writer. Callers
    // pair every begin with its end, and call key or element before each value, because the value
    // writers emit no separators or indentation themselves.
    explicit PrettyJson(QByteArray& out) : m_out(out) {}

    // Objects and arrays share the same bracket handling; only the character differs.
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The key name is appended raw, with no escaping, so it must be a plain name like the literals
    // passed below. element() supplies the comma and indentation first.
    void key(std::string_view name)
    {
        element();
        m_out += '"';
        m_out.append(name.data(), qsizetype(name.size()));
        m_out += "\" : ";
    }
    // Before each element of an array.
    void element()
    {
        // The first entry after an opening bracket gets no comma; every later one ends the
        // previous line with ",\n". Indentation is two spaces per level, e.g. depth 2 gives four
        // spaces.
        if (!m_first)
            m_out += ",\n";
        m_first = false;
        m_out.append(m_depth * 2, ' ');
    }

    void boolean(bool value) { m_out += value ? "true" : "false"; }
    void integer(qint64 value) { m_out += QByteArray::number(value); }
    // Escaping works on the UTF-8 bytes. Bytes of multi-byte characters are all 0x80 or above and
    // pass through unchanged.
    void string(const QString& text) { utf8String(text.toUtf8()); }
    void utf8String(QByteArrayView text)
    {
        static const char hex[] = "0123456789abcdef";
        m_out += '"';
        // Runs of bytes that need no escape are copied with one append by flush, from plainStart
        // up to the byte being escaped.
        qsizetype plainStart = 0;
        auto flush = [&](qsizetype end) { m_out.append(text.data() + plainStart, end - plainStart); };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // Only control bytes, the quote, the backslash and the slash are escaped; the slash is
            // escaped to match the format described at the top of the file.
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
                continue;
            flush(i);
            plainStart = i + 1;
            switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '/': m_out += "\\/"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            default:
                m_out += "\\u00";
                m_out += hex[c >> 4];
                m_out += hex[c & 0xF];
            }
        }
        // Copies the run after the last escaped byte, or the whole text if nothing needed
        // escaping.
        flush(text.size());
        m_out += '"';
    }

    void uuid(const QUuid& id)
    {
        // Upper-case 8-4-4-4-12, without the allocations of QUuid::toString().toUpper().
        static const char hex[] = "0123456789ABCDEF";
        // 38 bytes: 36 characters of UUID plus the two quotes.
        char text[38];
        char* p = text;
        *p++ = '"';
        // Writes the low `digits` hex digits of value, most significant first; e.g. 0x1a2b with 4
        // digits gives 1A2B.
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
        // The fourth group joins the first two bytes of data4 big-endian; the remaining six bytes
        // make the last twelve digits, two each.
        put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
        *p++ = '-';
        for (int i = 2; i < 8; ++i)
            put(id.data4[i], 2);
        *p++ = '"';
        m_out.append(text, p - text);
    }

    void date(const QDateTime& value, const char* field)
    {
        // An invalid date throws and names the field, so nothing is written for it.
        if (!value.isValid())
            throw AppStateStoreError::format(QStringLiteral("Cannot write an invalid date for ")
                                             + QLatin1StringView(field) + u'.');
        // Local or offset times are converted so that the trailing 'Z' is true.
        const QDateTime utc = value.timeSpec() == Qt::UTC ? value : value.toUTC();
        const QDate day = utc.date();
        const QTime time = utc.time();
        // Years outside 1 to 9999 do not fit the four-digit field below, so they fall back to
        // isoDateText.
        if (day.year() < 1 || day.year() > 9999) {
            string(isoDateText(value));
            return;
        }
        // 22 bytes: the 20 characters of YYYY-MM-DDTHH:MM:SSZ plus two quotes. Milliseconds are
        // not written, so they are lost on a round trip.
        char text[22];
        char* p = text;
        // Fills `digits` places right to left with zero padding, e.g. month 3 with 2 digits gives
        // 03.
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

    void url(const QUrl& value, const char* field)
    {
        // Writing a URL that cannot be read back would make the whole file unreadable.
        if (!value.isValid() || value.isRelative())
            throw AppStateStoreError::format(QStringLiteral("Cannot write the URL \"")
                                             + value.toString() + QStringLiteral("\" for ")
                                             + QLatin1StringView(field) + u'.');
        // Fully encoded, so non-ASCII and reserved characters are percent-encoded. The escaper
        // then sees only ASCII, and slashes come out as \/.
        utf8String(value.toEncoded(QUrl::FullyEncoded));
    }

private:
    // Starts a new line one level deeper and marks the next entry as first. An empty container
    // therefore prints its brackets with an empty line between them.
    void open(char bracket)
    {
        m_out += bracket;
        m_out += '\n';
        ++m_depth;
        m_first = true;
    }
    // The closing bracket goes on its own line at the parent's indentation.
    void close(char bracket)
    {
        m_out += '\n';
        --m_depth;
        m_out.append(m_depth * 2, ' ');
        m_out += bracket;
        // Cleared so that whatever follows the closed container in its parent gets a comma.
        m_first = false;
    }

    QByteArray& m_out;
    // Nesting level; each level indents two spaces.
    int m_depth = 0;
    // True from an opening bracket until the first key or element in it.
    bool m_first = true;
};

// Every writer lists its keys in sorted order, not in field order, to keep the file's sorted-key
// format; e.g. isCollapsed comes before mainWorkspaceID.
void writeRepository(PrettyJson& json, const RepositoryRecord& r)
{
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
    // Each UUID needs element() for its comma and indentation.
    for (const QUuid& id : r.taskIds) {
        json.element();
        json.uuid(id);
    }
    json.endArray();
    json.endObject();
}

// Keys in sorted order: branch, id, name, repositoryID, workspaceID.
void writeTask(PrettyJson& json, const TaskRecord& t)
{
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

// The kind is nested two objects deep, as readWorkspaceKind expects.
void writeWorkspace(PrettyJson& json, const WorkspaceRecord& w)
{
    json.beginObject();
    json.key("id");
    json.uuid(w.id);
    json.key("kind");
    json.beginObject();
    // Exactly one of the keys "task" (holding the task ID) or "mainCheckout" (holding an empty
    // object) is written, which is the one-key rule readWorkspaceKind enforces.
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
    // Throws for an invalid or relative path instead of writing it.
    json.url(w.path, "a workspace path");
    json.key("repositoryID");
    json.uuid(w.repositoryId);
    json.endObject();
}

// The date and URL writers can throw, which abandons the whole encode.
void writeObservedRepository(PrettyJson& json, const ObservedRepositoryRecord& o)
{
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

void writeSession(PrettyJson& json, const SessionRecord& s)
{
    json.beginObject();
    // Optional agent fields are left out when absent, and readOptional then reads them back as
    // absent.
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
    // The mouse flag is written only for Claude Code sessions. For other kinds it is omitted, and
    // readSession then takes false.
    if (s.kind == SessionKind::claudeCode) {
        json.key("claudeMouseReportingEnabled");
        json.boolean(s.claudeMouseReportingEnabled);
    }
    json.key("createdAt");
    json.date(s.createdAt, "a session");
    json.key("id");
    json.uuid(s.id);
    json.key("kind");
    // Stored as the text from sessionKindText; readSessionKind maps it back and fails on a name it
    // does not know.
    json.string(sessionKindText(s.kind));
    json.key("title");
    json.string(s.title);
    json.key("workspaceID");
    json.uuid(s.workspaceId);
    json.endObject();
}

// Writes the key, then an array holding one value per record; `write` must emit exactly one value.
template<typename Record>
void writeList(PrettyJson& json, std::string_view key, const QList<Record>& records,
               void (*write)(PrettyJson&, const Record&))
{
    json.key(key);
    json.beginArray();
    for (const Record& record : records) {
        json.element();
        write(json, record);
    }
    json.endArray();
}

// ---- reading ----

using Json = nlohmann::json;

// Where a value sits in the document, built only when an error needs it.
struct Path {
    // Points at the enclosing position. Each Path is a temporary built by member or at from a
    // parent that outlives it. Building one costs nothing until text() walks the chain.
    const Path* parent = nullptr;
    // Either key names an object member, or index (0 or more) names an array element; the root has
    // neither.
    const char* key = nullptr;
    qsizetype index = -1;

    Path member(const char* name) const { return Path{this, name, -1}; }
    Path at(qsizetype i) const { return Path{this, nullptr, i}; }

    // Builds the text from the root down; e.g. root, then member("sessions"), then at(2), then
    // member("kind") gives sessions[2].kind.
    QString text() const
    {
        QString result = parent ? parent->text() : QString();
        if (key)
            result += (result.isEmpty() ? QString() : QStringLiteral(".")) + QLatin1StringView(key);
        else if (index >= 0)
            result += u'[' + QString::number(index) + u']';
        return result;
    }
};

// Throws a format error and appends the location unless it is the root, e.g. "Expected a string
// (at tasks[0].name)".
[[noreturn]] void fail(const QString& message, const Path& path)
{
    const QString where = path.text();
    throw AppStateStoreError::format(where.isEmpty() ? message : message + QStringLiteral(" (at ") + where + u')');
}

// A member that is present and not null, else nothing.
const Json* member(const Json& object, const char* key)
{
    // A key holding null counts as missing, so a null optional field is skipped and a null
    // required field fails with "Missing key".
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

const Json& required(const Json& object, const char* key, const Path& path)
{
    const Json* value = member(object, key);
    if (!value)
        fail(QStringLiteral("Missing key \"") + QLatin1StringView(key) + u'"', path);
    return *value;
}

// Only checks the type; the same value is returned so calls can be chained.
const Json& expectObject(const Json& value, const Path& path)
{
    if (!value.is_object())
        fail(QStringLiteral("Expected an object"), path);
    return value;
}

const Json& expectArray(const Json& value, const Path& path)
{
    if (!value.is_array())
        fail(QStringLiteral("Expected an array"), path);
    return value;
}

// A non-string value fails here, which covers every field read as text, UUID or URL.
QString readString(const Json& value, const Path& path)
{
    if (!value.is_string())
        fail(QStringLiteral("Expected a string"), path);
    // Taken by reference, so the std::string is not copied before conversion.
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool readBool(const Json& value, const Path& path)
{
    if (!value.is_boolean())
        fail(QStringLiteral("Expected true or false"), path);
    return value.get<bool>();
}

qint64 readInt(const Json& value, const Path& path)
{
    // nlohmann stores integers above qint64's maximum as unsigned. They are reported as out of
    // range before the integer check. Floating-point numbers fail as not integers.
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        fail(QStringLiteral("Number out of range"), path);
    if (!value.is_number_integer())
        fail(QStringLiteral("Expected an integer"), path);
    return value.get<qint64>();
}

QUuid readUuid(const Json& value, const Path& path)
{
    // Only the strict 36-character form parseUuid accepts passes, so braced UUIDs fail here.
    const QString text = readString(value, path);
    const auto id = parseUuid(text);
    if (!id)
        fail(QStringLiteral("Invalid UUID \"") + text + u'"', path);
    return *id;
}

// Returns -1 unless both characters are ASCII digits, e.g. "07" gives 7.
int twoDigits(const char* p)
{
    return (p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9') ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// The form the writer uses, "YYYY-MM-DDTHH:MM:SSZ", without QDateTime's general parser.
std::optional<QDateTime> parseWrittenDate(const std::string& text)
{
    const char* p = text.data();
    // Only the exact 20-character shape the writer emits passes. Anything else, such as fractional
    // seconds or an offset, is left to the general parser in readDate.
    if (text.size() != 20 || p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':'
        || p[19] != 'Z')
        return std::nullopt;
    // The year is read as two two-digit halves so every character is checked, e.g. "0042" gives
    // 0*100+42 = 42.
    const int century = twoDigits(p);
    const int year = twoDigits(p + 2);
    if (century < 0 || year < 0)
        return std::nullopt;
    // Month, day and time parts may be -1 from twoDigits. QDate and QTime then come out invalid,
    // and the check below returns nothing.
    const QDate day(century * 100 + year, twoDigits(p + 5), twoDigits(p + 8));
    const QTime time(twoDigits(p + 11), twoDigits(p + 14), twoDigits(p + 17));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

QDateTime readDate(const Json& value, const Path& path)
{
    if (!value.is_string())
        fail(QStringLiteral("Expected a date"), path);
    const auto& text = value.get_ref<const std::string&>();
    // The fast path covers what this writer produces. parseIsoDate takes other ISO forms,
    // including the fallback written for out-of-range years.
    if (auto date = parseWrittenDate(text))
        return *date;
    if (auto date = parseIsoDate(QString::fromStdString(text)))
        return *date;
    // fail never returns, so the function needs no return after it.
    fail(QStringLiteral("Invalid date \"") + QString::fromStdString(text) + u'"', path);
}

QUrl readUrl(const Json& value, const Path& path)
{
    const QString text = readString(value, path);
    // After urlFromText converts the text, only validity is checked.
    QUrl url = urlFromText(text);
    if (!url.isValid())
        fail(QStringLiteral("Invalid URL \"") + text + u'"', path);
    return url;
}

template<typename T>
std::optional<T> readOptional(const Json& object, const char* key, const char* legacyKey, const Path& path,
                              T (*read)(const Json&, const Path&))
{
    // The current key wins. The legacy key is read only when the current one is missing or null,
    // so a file using only the legacy name still fills the field. Errors name whichever key was
    // read.
    if (const Json* value = member(object, key))
        return read(*value, path.member(key));
    if (const Json* value = member(object, legacyKey))
        return read(*value, path.member(legacyKey));
    return std::nullopt;
}

template<typename T>
QList<T> readList(const Json& value, const Path& path, T (*read)(const Json&, const Path&))
{
    expectArray(value, path);
    QList<T> result;
    result.reserve(qsizetype(value.size()));
    qsizetype index = 0;
    // Each element's path carries its index, so an error names its position, e.g. repositories[3].
    for (const Json& element : value) {
        result.append(read(element, path.at(index)));
        ++index;
    }
    return result;
}

RepositoryRecord readRepository(const Json& value, const Path& path)
{
    expectObject(value, path);
    RepositoryRecord r;
    r.id = readUuid(required(value, "id", path), path.member("id"));
    r.name = readString(required(value, "name", path), path.member("name"));
    r.mainWorkspaceId = readUuid(required(value, "mainWorkspaceID", path), path.member("mainWorkspaceID"));
    // taskIDs and isCollapsed may be missing or null; the record then keeps its default values.
    if (const Json* ids = member(value, "taskIDs"))
        r.taskIds = readList(*ids, path.member("taskIDs"), &readUuid);
    if (const Json* collapsed = member(value, "isCollapsed"))
        r.isCollapsed = readBool(*collapsed, path.member("isCollapsed"));
    return r;
}

// All five task fields are required.
TaskRecord readTask(const Json& value, const Path& path)
{
    expectObject(value, path);
    TaskRecord t;
    t.id = readUuid(required(value, "id", path), path.member("id"));
    t.repositoryId = readUuid(required(value, "repositoryID", path), path.member("repositoryID"));
    t.name = readString(required(value, "name", path), path.member("name"));
    t.branch = readString(required(value, "branch", path), path.member("branch"));
    t.workspaceId = readUuid(required(value, "workspaceID", path), path.member("workspaceID"));
    return t;
}

WorkspaceKind readWorkspaceKind(const Json& value, const Path& path)
{
    expectObject(value, path);
    const auto mainCheckout = value.find("mainCheckout");
    const auto task = value.find("task");
    // Exactly one of the two keys must be present; both or neither fails, and other keys are
    // ignored. Unlike member, find counts a null value as present, and expectObject then rejects
    // it.
    if ((mainCheckout != value.end()) == (task != value.end()))
        fail(QStringLiteral("Invalid number of keys found, expected one."), path);
    if (mainCheckout != value.end()) {
        expectObject(*mainCheckout, path.member("mainCheckout"));
        return WorkspaceKind::mainCheckout();
    }
    const Path taskPath = path.member("task");
    expectObject(*task, taskPath);
    return WorkspaceKind::task(readUuid(required(*task, "taskID", taskPath), taskPath.member("taskID")));
}

// kind and path are required; reading them can fail for the reasons in readWorkspaceKind and
// readUrl.
WorkspaceRecord readWorkspace(const Json& value, const Path& path)
{
    expectObject(value, path);
    WorkspaceRecord w;
    w.id = readUuid(required(value, "id", path), path.member("id"));
    w.repositoryId = readUuid(required(value, "repositoryID", path), path.member("repositoryID"));
    w.kind = readWorkspaceKind(required(value, "kind", path), path.member("kind"));
    w.path = readUrl(required(value, "path", path), path.member("path"));
    return w;
}

// Only isHidden is optional; the date may be in the writer's form or any form parseIsoDate
// accepts.
ObservedRepositoryRecord readObservedRepository(const Json& value, const Path& path)
{
    expectObject(value, path);
    ObservedRepositoryRecord o;
    o.id = readUuid(required(value, "id", path), path.member("id"));
    o.workspaceId = readUuid(required(value, "workspaceID", path), path.member("workspaceID"));
    o.root = readUrl(required(value, "root", path), path.member("root"));
    o.lastObservedAt = readDate(required(value, "lastObservedAt", path), path.member("lastObservedAt"));
    if (const Json* hidden = member(value, "isHidden"))
        o.isHidden = readBool(*hidden, path.member("isHidden"));
    return o;
}

// The kind text must be one sessionKindFromText recognises; an unknown kind fails the whole load.
SessionKind readSessionKind(const Json& value, const Path& path)
{
    const QString text = readString(value, path);
    const auto kind = sessionKindFromText(text);
    if (!kind)
        fail(QStringLiteral("Unknown session kind \"") + text + u'"', path);
    return *kind;
}

SessionRecord readSession(const Json& value, const Path& path)
{
    expectObject(value, path);
    SessionRecord s;
    s.id = readUuid(required(value, "id", path), path.member("id"));
    s.workspaceId = readUuid(required(value, "workspaceID", path), path.member("workspaceID"));
    s.kind = readSessionKind(required(value, "kind", path), path.member("kind"));
    s.title = readString(required(value, "title", path), path.member("title"));
    s.createdAt = readDate(required(value, "createdAt", path), path.member("createdAt"));
    // The state is never stored, so every loaded session starts as starting.
    s.state = SessionState::starting;
    s.agentSessionId = readOptional(value, "agentSessionID", "claudeSessionID", path, &readString);
    s.agentWorkingDirectory
        = readOptional(value, "agentWorkingDirectory", "claudeWorkingDirectory", path, &readUrl);
    s.agentTranscriptPath = readOptional(value, "agentTranscriptPath", "claudeTranscriptPath", path, &readUrl);
    if (const Json* mouse = member(value, "claudeMouseReportingEnabled"))
        s.claudeMouseReportingEnabled = readBool(*mouse, path.member("claudeMouseReportingEnabled"));
    else
        s.claudeMouseReportingEnabled = s.kind == SessionKind::claudeCode;
    return s;
}

} // namespace

QByteArray AppStateStore::encode(const AppStateDocument& document)
{
    QByteArray out;
    // Pre-sized from rough per-record byte estimates to limit regrowth; the estimates affect only
    // speed, never the output.
    out.reserve(1024 + document.sessions.size() * 480 + document.workspaces.size() * 320
                + document.tasks.size() * 260 + document.observedRepositories.size() * 320
                + document.repositories.size() * 300);
    PrettyJson json(out);
    // Top-level keys are written in sorted order too, so schemaVersion sits between repositories
    // and sessions.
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

AppStateDocument AppStateStore::decode(const QByteArray& data)
{
    Json root;
    try {
        // nlohmann throws on malformed input; the error is rethrown below as a format error.
        root = Json::parse(data.constBegin(), data.constEnd());
    } catch (const Json::exception& error) {
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep its line and column.
        std::string_view text = error.what();
        // Keeps everything after the first "] " when the message starts with nlohmann's tag; any
        // other message is kept whole.
        if (const auto tagEnd = text.find("] "); text.starts_with("[json.exception") && tagEnd != text.npos)
            text.remove_prefix(tagEnd + 2);
        throw AppStateStoreError::format(QStringLiteral("The state file is not valid JSON: ")
                                         + QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    // The root path has neither key nor index, so top-level errors carry no location.
    const Path top;
    if (!root.is_object())
        fail(QStringLiteral("The state file does not hold a JSON object"), top);
    AppStateDocument document;
    // schemaVersion is read and type-checked only; no particular value is required here.
    document.schemaVersion = readInt(required(root, "schemaVersion", top), top.member("schemaVersion"));
    document.repositories = readList(required(root, "repositories", top), top.member("repositories"),
                                     &readRepository);
    document.tasks = readList(required(root, "tasks", top), top.member("tasks"), &readTask);
    document.workspaces = readList(required(root, "workspaces", top), top.member("workspaces"), &readWorkspace);
    // observedRepositories may be missing or null; every other top-level list is required.
    if (const Json* observed = member(root, "observedRepositories"))
        document.observedRepositories = readList(*observed, top.member("observedRepositories"),
                                                 &readObservedRepository);
    // Reading order decides which error is reported when several fields are bad; the first failure
    // throws and ends decoding.
    document.sessions = readList(required(root, "sessions", top), top.member("sessions"), &readSession);
    return document;
}

} // namespace kestrum

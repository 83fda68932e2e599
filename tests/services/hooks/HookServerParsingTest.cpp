/*
 * Checks the static request-handling functions of HookServer without opening any socket. The tests
 * cover how a byte buffer is framed into a complete, incomplete or refused request, and whether
 * framing step by step with saved progress agrees with framing the whole prefix. They also cover
 * how the path and the JSON body become a HookEvent, how the raw JSON is shown, and how the
 * Authorization header is matched against the token. Each table-driven test runs every case under
 * SCOPED_TRACE, so a failure names the case that broke.
 */
#include "services/hooks/HookServer.h"

#include "platform/FileUrl.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrum {
namespace {

using Kind = HookServer::HttpRequestState::Kind;

// The framing cases build requests of exactly limit and limit + 1 bytes around this value.
constexpr qsizetype limit = HookServer::requestLimit;

// Requests built here start with a 55-byte request line and Host header, then the given header
// lines, then the blank line that ends the head.
QByteArray headWith(const QByteArray& headerLines) {
    return "POST /sessions/x/hooks/stop HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "\r\n";
}

// A head declaring `total - head length` bytes of body, so head plus body are exactly `total` bytes.
QByteArray headForTotal(qsizetype total) {
    // The seven-digit placeholder has the same width as the digits that replace it, so head.size()
    // stays the same after the replace.
    QByteArray head = headWith("Content-Length: 0000000\r\n");
    // For example, the head is 82 bytes, so headForTotal(1000) writes "0000918", and 82 + 918 =
    // 1000.
    const QByteArray digits = QByteArray::number(total - head.size()).rightJustified(7, '0');
    head.replace("0000000", digits);
    return head;
}

struct FramingCase {
    const char* name;
    QByteArray buffer;
    Kind kind;
    // Left at -1, the expected length is the whole buffer decoded from UTF-8.
    qsizetype textLength = -1; // UTF-16 length of the complete text, checked when >= 0
};

TEST(HookServerFramingTest, FramesRequestsByTheirHeadAndContentLength) {
    const QByteArray plain = headWith("");
    const QByteArray exact = headForTotal(limit);
    const QByteArray oneOver = headForTotal(limit + 1);
    const QByteArray body5 = "hello";
    // The table fixes these rules. A Content-Length that cannot be read as a plain 64-bit integer
    // is passed over. The first readable one decides. A negative or oversized length, or bytes
    // that are not UTF-8, give TooLarge. Bytes past the declared body are cut off.
    const FramingCase cases[] = {
        {"no delimiter yet", "POST / HTTP/1.1\r\nContent-Length: 5\r\n", Kind::Incomplete},
        {"no length: complete at head end", plain + "ignored", Kind::Complete, plain.size()},
        {"zero length", headWith("Content-Length: 0\r\n"), Kind::Complete},
        {"body shorter than declared", headWith("Content-Length: 5\r\n") + "hell", Kind::Incomplete},
        {"body longer than declared", headWith("Content-Length: 5\r\n") + "hello world", Kind::Complete,
         headWith("Content-Length: 5\r\n").size() + 5},
        {"plus sign", headWith("Content-Length: +5\r\n") + body5, Kind::Complete},
        {"minus one refused even with a body", headWith("Content-Length: -1\r\n") + body5, Kind::TooLarge},
        {"any case, spaces and tabs", headWith(" \tcOnTeNt-LeNgTh \t: \t5\t \r\n") + body5, Kind::Complete,
         headWith(" \tcOnTeNt-LeNgTh \t: \t5\t \r\n").size() + 5},
        {"no-break space trimmed",
         headWith("Content-Length:\xC2\xA0"
                  "5\xC2\xA0\r\n") +
             body5,
         Kind::Complete},
        {"first parsable line wins", headWith("Content-Length: abc\r\nContent-Length: 5\r\n") + body5,
         Kind::Complete},
        {"first of two valid lines wins", headWith("Content-Length: 2\r\nContent-Length: 5\r\n") + body5,
         Kind::Complete, headWith("Content-Length: 2\r\nContent-Length: 5\r\n").size() + 2},
        {"beyond 64 bits is passed over", headWith("Content-Length: 9223372036854775808\r\n") + body5,
         Kind::Complete, headWith("Content-Length: 9223372036854775808\r\n").size()},
        {"below 64 bits is passed over", headWith("Content-Length: -9223372036854775809\r\n"),
         Kind::Complete},
        {"largest 64-bit value does not overflow", headWith("Content-Length: 9223372036854775807\r\n"),
         Kind::TooLarge},
        {"signs only", headWith("Content-Length: +\r\nContent-Length: -\r\nContent-Length: +-5\r\n"),
         Kind::Complete},
        {"not plain digits",
         headWith("Content-Length: 0x5\r\nContent-Length: 5.0\r\nContent-Length: 5 5\r\n"), Kind::Complete},
        {"non-ASCII digits", headWith("Content-Length: \xD9\xA5\r\n") + body5, Kind::Complete,
         QString::fromUtf8(headWith("Content-Length: \xD9\xA5\r\n")).size()},
        {"empty value", headWith("Content-Length:\r\n"), Kind::Complete},
        {"head not UTF-8", headWith("X-Name: \xC3\x28\r\n"), Kind::TooLarge},
        {"multi-byte character cut by the length", headWith("Content-Length: 1\r\n") + "\xC3\xA9",
         Kind::TooLarge},
        {"body not UTF-8", headWith("Content-Length: 2\r\n") + "\xFF\xFE", Kind::TooLarge},
        {"exactly the limit", exact + QByteArray(limit - exact.size(), 'a'), Kind::Complete},
        {"one byte over refused at the head", oneOver, Kind::TooLarge},
        {"extra bytes count against the limit", exact + QByteArray(limit - exact.size() + 1, 'a'),
         Kind::TooLarge},
        {"limit without delimiter", QByteArray(limit, 'a'), Kind::Incomplete},
        {"one over the limit without delimiter", QByteArray(limit + 1, 'a'), Kind::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The one-argument overload frames the buffer from scratch, with no saved progress.
        const auto state = HookServer::requestState(c.buffer);
        EXPECT_EQ(state.kind, c.kind);
        if (c.kind == Kind::Complete) {
            // When the request is complete, the returned text must be exactly the head plus the
            // declared body, measured in UTF-16 units.
            const qsizetype expected = c.textLength >= 0 ? c.textLength : QString::fromUtf8(c.buffer).size();
            EXPECT_EQ(state.text.size(), expected);
            // The text must re-encode to a prefix of the buffer, so framing only trims and never
            // rewrites bytes.
            EXPECT_TRUE(c.buffer.startsWith(state.text.toUtf8()));
        }
    }
}

TEST(HookServerFramingTest, FramingInStepsAgreesWithFramingTheWholeBuffer) {
    // The body holds a two-byte UTF-8 character, so a small step can split it between two calls.
    const QByteArray body = R"({"message":"caf)"
                            "\xC3\xA9"
                            R"(","n":1})";
    // The requests cover a complete body, a short body, a negative length, a character cut by the
    // length, one past the limit, and a long line with no body.
    const QByteArray requests[] = {
        headWith("Content-Length: " + QByteArray::number(body.size()) + "\r\n") + body,
        headWith("Content-Length: 3\r\n") + "ab",
        headWith("Content-Length: -4\r\n"),
        headWith("Content-Length: 2\r\n") + "\xC3\xA9\xC3",
        headForTotal(limit) + QByteArray(limit - headForTotal(limit).size() + 10, 'z'),
        QByteArray("GET /") + QByteArray(70'000, 'x') + "\r\n\r\n",
    };
    for (const qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(65'536)}) {
        for (const QByteArray& request : requests) {
            // Each step re-frames the whole prefix with the one-argument overload as well. Small
            // steps over a request above 100,000 bytes would repeat that work tens of thousands of
            // times, so such requests only go through the larger steps.
            if (step < 1000 && request.size() > 100'000)
                continue;
            SCOPED_TRACE(step);
            // The progress carries work from one call to the next on growing prefixes of the same
            // request, so each request gets a fresh one.
            HookServer::FramingProgress progress;
            // The end grows by step and is clamped to the request size, so the last pass always
            // frames the full request.
            for (qsizetype end = std::min(step, request.size());;
                 end = std::min(end + step, request.size())) {
                const QByteArrayView prefix(request.constData(), end);
                const auto stepped = HookServer::requestState(prefix, progress);
                // The stepped result must equal framing the same prefix in one go, both in kind
                // and in text.
                ASSERT_EQ(stepped, HookServer::requestState(prefix)) << "at byte " << end;
                // Once the kind is no longer Incomplete, longer prefixes would only add bytes that
                // framing ignores or refuses.
                if (stepped.kind != Kind::Incomplete || end == request.size())
                    break;
            }
        }
    }
}

TEST(HookServerParsingTest, NormalisesEventNames) {
    // A name that already holds a hyphen is only lower-cased, so "Pre_Tool-Use" keeps its
    // underscore. Otherwise underscores and spaces become hyphens, and each upper-case letter but
    // the first gets a hyphen before it. So "MCPCall" gives "m-c-p-call" and "pre_Tool" gives
    // "pre--tool".
    const std::pair<const char*, const char*> cases[] = {
        {"PreToolUse", "pre-tool-use"},
        {"PostToolUse", "post-tool-use"},
        {"UserPromptSubmit", "user-prompt-submit"},
        {"SessionStart", "session-start"},
        {"PermissionRequest", "permission-request"},
        {"Notification", "notification"},
        {"Stop", "stop"},
        {"user_prompt_submit", "user-prompt-submit"},
        {"pre-tool-use", "pre-tool-use"},
        {"Pre-Tool-Use", "pre-tool-use"},
        {"Pre_Tool-Use", "pre_tool-use"},
        {"codex", "codex"},
        {"MCPCall", "m-c-p-call"},
        {"pre_Tool", "pre--tool"},
        {"a b", "a-b"},
        {"", ""},
        {"ÉtéFini", "été-fini"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(HookServer::normalizedEventName(QString::fromUtf8(name)), QString::fromUtf8(expected))
            << name;
}

// The Content-Length always matches the body, so these requests are always complete.
QString request(const QByteArray& requestLine, const QByteArray& body = {}) {
    return QString::fromUtf8(requestLine + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\n\r\n" + body);
}

QString bodyRequest(const QByteArray& body) {
    return request("POST /sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/Notification HTTP/1.1", body);
}

TEST(HookServerParsingTest, TakesNameAndSessionFromThePath) {
    const QByteArray id = "7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31";
    const QByteArray other = "0B6E5D4C-3A2B-4C1D-8E9F-123456789ABC";
    // The hyphenated ID parses to the same QUuid whether written in upper or lower case.
    const QUuid expectedId = QUuid::fromString(QString::fromLatin1(id));
    struct Case {
        QByteArray requestLine;
        const char* name;
        bool hasSession;
    };
    // A session is taken only from a lower-case "sessions" segment followed directly by a UUID
    // without braces; when there are two, the first one counts. Empty segments are skipped. The
    // name is the segment after "hooks", or "unknown". A query string stays in the name undecoded.
    const Case cases[] = {
        {"POST /sessions/" + id + "/hooks/PreToolUse HTTP/1.1", "pre-tool-use", true},
        {"POST /sessions/" + id.toLower() + "/hooks/Stop HTTP/1.1", "stop", true},
        {"POST", "unknown", false},
        {"POST / HTTP/1.1", "unknown", false},
        {"POST /sessions/not-a-uuid/hooks/stop HTTP/1.1", "stop", false},
        {"POST /sessions/{" + id + "}/hooks/stop HTTP/1.1", "stop", false},
        {"POST /hooks/sessions HTTP/1.1", "sessions", false},
        {"POST /Sessions/" + id + "/hooks/stop HTTP/1.1", "stop", false},
        {"POST /sessions/" + id + "/sessions/" + other + "/hooks/stop HTTP/1.1", "stop", true},
        {"POST /sessions/sessions/" + id + "/hooks/stop HTTP/1.1", "stop", false},
        {"POST   //sessions//" + id + "//hooks/Stop/   HTTP/1.1", "stop", true},
        {"POST /sessions/" + id + "/hooks/stop?x=1%20 HTTP/1.1", "stop?x=1%20", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestLine.constData());
        // These requests have an empty body, so everything the event carries comes from the
        // request line.
        const HookEvent event = HookServer::parseEvent(request(c.requestLine));
        EXPECT_EQ(event.name, QString::fromUtf8(c.name));
        EXPECT_EQ(event.appSessionId, c.hasSession ? std::optional(expectedId) : std::nullopt);
        // With no body, the raw JSON is empty rather than a placeholder text.
        EXPECT_EQ(event.rawJson, QString());
        EXPECT_FALSE(event.sessionId || event.cwd || event.toolName || event.command);
    }
    // eventName returns the path segment as written, while parseEvent normalises it.
    EXPECT_EQ(HookServer::eventName(request("POST /sessions/" + id + "/hooks/PreToolUse HTTP/1.1")),
              QStringLiteral("PreToolUse"));
    EXPECT_EQ(HookServer::eventName(request("POST")), QStringLiteral("unknown"));
}

TEST(HookServerParsingTest, BodyEventNameWinsOverThePathWhenNonEmpty) {
    const QByteArray codex = "POST /sessions/7D3F2C8A-1B4E-4F6A-9C2D-0E5B8A7F6C31/hooks/codex HTTP/1.1";
    // hook_event_name is tried before hookEventName. An empty or non-string value falls through to
    // the next key, and then to the name in the path. A body that is not an object is never
    // searched.
    const std::pair<QByteArray, const char*> cases[] = {
        {R"({"hook_event_name":"PostToolUse"})", "post-tool-use"},
        {R"({"hook_event_name":"","hookEventName":"UserPromptSubmit"})", "user-prompt-submit"},
        {R"({"hook_event_name":""})", "codex"},
        {R"({"hook_event_name":7,"hookEventName":null})", "codex"},
        {R"(["hook_event_name","Stop"])", "codex"},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(HookServer::parseEvent(request(codex, body)).name, QString::fromUtf8(expected))
            << body.constData();
}

TEST(HookServerParsingTest, StringFieldsTakeTheFirstNonEmptyStringKey) {
    // Each field takes the first non-empty string among its keys. Numbers, null, arrays, objects,
    // false and empty strings are skipped, and the value is kept untrimmed.
    const HookEvent event = HookServer::parseEvent(bodyRequest(R"({
        "session_id": 5, "sessionId": "", "sessionID": "agent-1",
        "cwd": null, "working_directory": "/no/such/folder/x",
        "transcript_path": ["a"], "transcriptPath": "/no/such/t.jsonl",
        "tool_name": {}, "toolName": "Bash", "tool": "Ignored",
        "message": {}, "notification": "", "notification_message": false, "notificationMessage": "  spaced  ",
        "title": "later",
        "notification_type": "", "notificationType": "idle_prompt"
    })"));
    EXPECT_EQ(event.sessionId, QStringLiteral("agent-1"));
    // Paths become file URLs even when nothing exists at them.
    EXPECT_EQ(event.cwd, fileUrl(QStringLiteral("/no/such/folder/x")));
    EXPECT_EQ(event.transcriptPath, fileUrl(QStringLiteral("/no/such/t.jsonl")));
    EXPECT_EQ(event.toolName, QStringLiteral("Bash"));
    EXPECT_EQ(event.notificationMessage, QStringLiteral("  spaced  "));
    EXPECT_EQ(event.notificationType, QStringLiteral("idle_prompt"));
    // The body has no event-name key, so the name comes from the Notification path of bodyRequest.
    EXPECT_EQ(event.name, QStringLiteral("notification"));
    EXPECT_FALSE(event.id.isNull());
    EXPECT_TRUE(event.timestamp.isValid());
    // Identical requests parsed twice still get different ids.
    EXPECT_NE(HookServer::parseEvent(bodyRequest("{}")).id, HookServer::parseEvent(bodyRequest("{}")).id);
}

TEST(HookServerParsingTest, WorkingFolderIsAFileUrlResolvedAgainstTheCurrentFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    // The current directory is saved so it can be restored. There is no ASSERT between the change
    // and the restore, so the restore always runs.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // "sub" is relative, so it is resolved against the temporary folder made current above.
    const HookEvent relative = HookServer::parseEvent(bodyRequest(R"({"cwd":"sub"})"));
    const HookEvent absolute = HookServer::parseEvent(bodyRequest(R"({"cwd":"/tmp/it's here"})"));
    QDir::setCurrent(previous);

    EXPECT_EQ(relative.cwd, fileUrl(QDir(folder.path()).absoluteFilePath(QStringLiteral("sub")), true));
    // The apostrophe and the space survive the trip through a file URL and back.
    EXPECT_EQ(absolute.cwd->toLocalFile(), QStringLiteral("/tmp/it's here"));
}

TEST(HookServerParsingTest, FindsNestedToolNamesAndCommands) {
    struct Case {
        QByteArray body;
        std::optional<QString> toolName;
        std::optional<QString> command;
    };
    const auto text = [](const char* value) { return std::optional(QString::fromUtf8(value)); };
    // A top-level "command" beats the one inside tool_input, and a non-string value is skipped for
    // the next key. A non-string "input", and an array body, yield neither field.
    const Case cases[] = {
        {R"({"tool":{"name":"Bash"}})", text("Bash"), {}},
        {R"({"tool":{"name":"","toolName":"Edit"}})", text("Edit"), {}},
        {R"({"tool":{},"tool_input":{"name":"Read"}})", {}, {}},
        {R"({"tool_input":{"tool_name":"Grep"}})", text("Grep"), {}},
        {R"({"tool":"Edit","tool_input":{"command":"ls"}})", text("Edit"), text("ls")},
        {R"({"command":"make","tool_input":{"command":"ls"}})", {}, text("make")},
        {R"({"command":"","tool_input":{"cmd":"ls -la"}})", {}, text("ls -la")},
        {R"({"tool_input":{"command":7,"cmd":"pwd"}})", {}, text("pwd")},
        {R"({"tool_input":{},"tool":{"input":{"command":"x"}}})", {}, {}},
        {R"({"tool":{"name":"Bash","input":{"cmd":"git status"}}})", text("Bash"), text("git status")},
        {R"({"tool":{"input":"git status"}})", {}, {}},
        {R"([{"command":"ls"}])", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const HookEvent event = HookServer::parseEvent(bodyRequest(c.body));
        EXPECT_EQ(event.toolName, c.toolName);
        EXPECT_EQ(event.command, c.command);
    }
}

TEST(HookServerParsingTest, DetectsRunningBackgroundTasks) {
    // Only an array whose elements are all objects counts. It is true when any element's string
    // status equals "running" in any case, as "RUNNING" shows. The string "x" in the array makes
    // the whole answer false, and a trailing space is not trimmed.
    const std::pair<QByteArray, bool> cases[] = {
        {R"({"background_tasks":[{"status":"Running"}]})", true},
        {R"({"background_tasks":[{"status":"done"},{"id":1},{"status":"RUNNING"}]})", true},
        {R"({"background_tasks":[{"status":"Running"},"x"]})", false},
        {R"({"background_tasks":[]})", false},
        {R"({"background_tasks":{"status":"running"}})", false},
        {R"({"background_tasks":[{"status":"running "}]})", false},
        {R"({"background_tasks":[{"status":1}]})", false},
        {R"({})", false},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(HookServer::parseEvent(bodyRequest(body)).hasRunningBackgroundTask, expected)
            << body.constData();
}

TEST(HookServerParsingTest, RawJsonIsSortedAndIndentedOrTheBodyAsReceived) {
    const HookEvent object =
        HookServer::parseEvent(bodyRequest(R"({"b":1,"a":{"d":"\u00e9","c":[true,null]}})"));
    EXPECT_EQ(object.rawJson,
              QString::fromUtf8("{\n  \"a\": {\n    \"c\": [\n      true,\n      null\n    ],\n"
                                "    \"d\": \"\xC3\xA9\"\n  },\n  \"b\": 1\n}"));

    const HookEvent array = HookServer::parseEvent(bodyRequest(R"([{"z":1,"y":2}])"));
    EXPECT_EQ(array.rawJson, QStringLiteral("[\n  {\n    \"y\": 2,\n    \"z\": 1\n  }\n]"));
    // An array body carries no event name, so the Notification path decides.
    EXPECT_EQ(array.name, QStringLiteral("notification"));

    // Of duplicate keys the last one counts, in the fields and in the raw JSON.
    const HookEvent duplicate =
        HookServer::parseEvent(bodyRequest(R"({"tool_name":"A","b":1,"tool_name":"B"})"));
    EXPECT_EQ(duplicate.toolName, QStringLiteral("B"));
    EXPECT_EQ(duplicate.rawJson, QStringLiteral("{\n  \"b\": 1,\n  \"tool_name\": \"B\"\n}"));

    // Anything that is not a JSON object or array, including trailing text and an embedded NUL (a
    // 17-byte body), is shown byte for byte.
    for (const QByteArray& body :
         {QByteArray("not json {"), QByteArray("5"), QByteArray("\"text\""), QByteArray(""),
          QByteArray("{\"a\":1} trailing"), QByteArray("{\"a\":1}\0 trailing", 17)}) {
        EXPECT_EQ(HookServer::parseEvent(bodyRequest(body)).rawJson, QString::fromUtf8(body))
            << body.constData();
    }
}

// Valid JSON that a strict reader refuses (numbers beyond 64 bits or beyond doubles, deep nesting) still
// carries the fields that route the event to its session.
TEST(HookServerParsingTest, ValidBodiesAreReadWhateverTheirNumbersAndDepth) {
    const QByteArray fields =
        R"("hook_event_name":"PreToolUse","session_id":"s-1","cwd":"/tmp","tool_name":"Bash")";
    // Builds depth nested empty arrays, for example nested(2) gives "[[]]".
    const auto nested = [](int depth) -> QByteArray {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    struct Case {
        const char* name;
        QByteArray body;
        bool keptAsSent; // numbers that could not be read exactly are shown as the agent wrote them
    };
    // Each body is valid JSON with an extreme number or deep nesting. Only the 100-deep one is
    // re-indented; the rest keep their exact bytes.
    const Case cases[] = {
        {"2^64", "{" + fields + R"(,"n":18446744073709551616})", true},
        {"40-digit id", "{" + fields + R"(,"id":-1234567890123456789012345678901234567890})", true},
        {"1e400", "{" + fields + R"(,"x":[1e400,-1E+400,0.5]})", true},
        {"400-digit integer", "{" + fields + R"(,"n":)" + QByteArray(400, '9') + "}", true},
        {"100 deep", "{" + fields + R"(,"deep":)" + nested(100) + "}", false},
        {"513 deep", "{" + fields + R"(,"deep":)" + nested(513) + "}", true},
        {"300,000 deep", "{" + fields + R"(,"deep":)" + nested(300'000) + "}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HookEvent event = HookServer::parseEvent(bodyRequest(c.body));
        EXPECT_EQ(event.name, QStringLiteral("pre-tool-use"));
        EXPECT_EQ(event.sessionId, QStringLiteral("s-1"));
        EXPECT_EQ(event.cwd, fileUrl(QStringLiteral("/tmp"), true));
        EXPECT_EQ(event.toolName, QStringLiteral("Bash"));
        // Re-indenting sorts keys, so the indented form starts with "cwd" and then "deep".
        if (c.keptAsSent)
            EXPECT_EQ(event.rawJson, QString::fromLatin1(c.body));
        else
            EXPECT_TRUE(event.rawJson.startsWith(u"{\n  \"cwd\": \"/tmp\",\n  \"deep\": [\n"));
    }

    // Numbers inside strings are text; numbers beside a rewritten one keep their form.
    const HookEvent mixed = HookServer::parseEvent(bodyRequest(R"({"a":"1e400","b":[1e400,2],"c":-0.5e-3})"));
    // One unreadable number keeps the whole body as sent, the string and -0.5e-3 included.
    EXPECT_EQ(mixed.rawJson, QStringLiteral(R"({"a":"1e400","b":[1e400,2],"c":-0.5e-3})"));
    EXPECT_EQ(mixed.notificationMessage, std::nullopt);

    // Still not JSON: malformed numbers, trailing text, an unclosed document however deep.
    for (const QByteArray& body : {QByteArray(R"({"a":01})"), QByteArray(R"({"a":1e400x})"),
                                   QByteArray(R"({"a":18446744073709551616.})"), QByteArray(R"({"a":-})"),
                                   QByteArray("{\"session_id\":\"s\",\"t\":" + QByteArray(500'000, '['))}) {
        // No field is taken from a body that fails to parse, not even the session_id that comes
        // before the unclosed arrays.
        const HookEvent event = HookServer::parseEvent(bodyRequest(body));
        EXPECT_EQ(event.sessionId, std::nullopt) << body.left(40).constData();
        EXPECT_EQ(event.rawJson, QString::fromLatin1(body));
    }
}

// Indenting costs at most a few times the body: a body that would grow more is shown as sent.
TEST(HookServerParsingTest, IndentingIsBoundedByTheBodysSize) {
    // 400 arrays nested 509 deep (511 in the body) around 1 KiB each: indented, each would take half a
    // megabyte.
    const QByteArray deepArray =
        QByteArray(509, '[') + '"' + QByteArray(1000, 'x') + '"' + QByteArray(509, ']');
    // The body nests 511 deep at most, and compact it is about 800 KB.
    QByteArray body = R"({"session_id":"s-2","items":[)";
    for (int i = 0; i < 400; ++i)
        body += (i ? "," : "") + deepArray;
    body += "]}";
    const HookEvent event = HookServer::parseEvent(bodyRequest(body));
    EXPECT_EQ(event.sessionId, QStringLiteral("s-2"));
    // The session is still read, but the body is too big to indent within the bound, so it is
    // shown as sent.
    EXPECT_EQ(event.rawJson, QString::fromLatin1(body));

    const QByteArray one = R"({"items":)" + deepArray + "}";
    // A single deep item is also kept as sent.
    EXPECT_EQ(HookServer::parseEvent(bodyRequest(one)).rawJson, QString::fromLatin1(one));

    // Nesting whose indentation stays within a few times the body is indented.
    const QByteArray shallower = QByteArray(100, '[') + R"("x")" + QByteArray(100, ']');
    const QString indented = HookServer::parseEvent(bodyRequest(shallower)).rawJson;
    EXPECT_TRUE(indented.startsWith(u"[\n  [\n    [\n")) << indented.left(60).toStdString();
    // Each level indents by two spaces, so the string at depth 100 sits after 200 spaces.
    EXPECT_TRUE(indented.contains(QString(200, u' ') + u"\"x\"\n"));
    EXPECT_TRUE(indented.endsWith(u"  ]\n]"));

    // Empty containers and scalars at the top of an array stay compact.
    EXPECT_EQ(HookServer::parseEvent(bodyRequest(R"([{},[],1.5,-2,"s"])")).rawJson,
              QStringLiteral("[\n  {},\n  [],\n  1.5,\n  -2,\n  \"s\"\n]"));
}

TEST(HookServerParsingTest, AcceptsOnlyTheExactBearerToken) {
    // The token is 64 characters long, matching what makeHookToken produces.
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    const QByteArray bearer = "Bearer " + token.toLatin1();
    // The request line has no session, and Content-Length 0 makes the request complete right at
    // the head.
    const auto withHeaders = [](const QByteArray& lines) {
        return QString::fromUtf8("POST /hooks/stop HTTP/1.1\r\n" + lines + "Content-Length: 0\r\n\r\n");
    };
    // The header name matches in any case, with spaces and tabs allowed around the colon and the
    // value. Any one matching Authorization line is enough. "Bearer" must match case exactly and
    // be followed by one space, and the token must match in full, so a shortened, changed or
    // lengthened token fails.
    const std::pair<QByteArray, bool> cases[] = {
        {"Authorization: " + bearer + "\r\n", true},
        {"aUTHORIZATION \t:\t " + bearer + " \t\r\n", true},
        {"Authorization: nonsense\r\nAuthorization: " + bearer + "\r\n", true},
        {"", false},
        {"Authorization: " + token.toLatin1() + "\r\n", false},
        {"Authorization: bearer " + token.toLatin1() + "\r\n", false},
        {"Authorization: Bearer  " + token.toLatin1() + "\r\n", false},
        {"Authorization: " + bearer.chopped(1) + "\r\n", false},
        {"Authorization: " + bearer.chopped(1) + "E\r\n", false},
        {"Authorization: " + bearer + "0\r\n", false},
        {"X-Authorization: " + bearer + "\r\n", false},
        {"Authorization " + bearer + "\r\n", false},
    };
    for (const auto& [lines, expected] : cases)
        EXPECT_EQ(HookServer::isAuthorized(withHeaders(lines), token), expected) << lines.constData();

    // A token only in the body does not count, and an empty token admits nothing.
    EXPECT_FALSE(HookServer::isAuthorized(
        QString::fromUtf8("POST / HTTP/1.1\r\nContent-Length: 30\r\n\r\nAuthorization: " + bearer), token));
    // The header's value is "Bearer " with nothing after it, yet an empty expected token still
    // refuses it.
    EXPECT_FALSE(HookServer::isAuthorized(withHeaders("Authorization: Bearer \r\n"), QString()));
}

} // namespace
} // namespace kestrum

/*
 * Tests AppStateStore, which encodes an AppStateDocument of repositories, tasks, workspaces,
 * observed repositories and sessions to a state.json file and decodes it back. Each fixture test
 * works in a fresh temporary folder. store() builds a store on that folder's state.json, and the
 * tests drive save, load, reset, encode and decode through it, checking the bytes on disk with the
 * readStoreFile and writeStoreFile helpers. A golden document and its exact text pin the written
 * form, while mutations of baseJson probe defaults, legacy keys and refused values. Later tests
 * cover what a failed load means for the next save, failed saves that must leave the old file
 * whole, and files reached through symbolic links.
 */
#include "services/stores/AppStateStore.h"

#include "platform/FileUrl.h"
#include "support/StoreTestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum;
using kestrum::test::readStoreFile;
using kestrum::test::writeStoreFile;

namespace {

using Json = nlohmann::json;

// Builds a QUuid from one of the fixed UUID strings below, so records can be written in terms of
// the named constants.
QUuid id(const char* text) {
    return QUuid::fromString(QLatin1StringView(text));
}

// Parses ISO text with optional milliseconds and converts the result to UTC, the form the expected
// values are compared in.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QLatin1StringView(text), Qt::ISODateWithMs).toUTC();
}

// Fixed IDs keep the golden text stable. They are upper-case like the IDs the store writes, and
// each record type has its own leading group, which makes a failing diff easier to read.
const char* const kRepository = "11111111-AAAA-4BBB-8CCC-000000000001";
const char* const kEmptyRepository = "11111111-AAAA-4BBB-8CCC-000000000002";
const char* const kMainWorkspace = "22222222-AAAA-4BBB-8CCC-000000000001";
const char* const kTaskWorkspace = "22222222-AAAA-4BBB-8CCC-000000000002";
const char* const kTask = "33333333-AAAA-4BBB-8CCC-000000000001";
const char* const kObserved = "44444444-AAAA-4BBB-8CCC-000000000001";
const char* const kClaudeSession = "55555555-AAAA-4BBB-8CCC-000000000001";
const char* const kCodexSession = "55555555-AAAA-4BBB-8CCC-000000000002";

// Exercises every record type and the encoding cases the golden text pins: a non-ASCII name, a
// space in the checkout path, a repository with no tasks, both workspace kinds, quotes and slashes
// in a title, a createdAt with milliseconds, and sessions whose state and mouse flag differ from
// what a load restores.
AppStateDocument goldenDocument() {
    const QString checkout = QStringLiteral("/Users/me/Code/Café Project");
    AppStateDocument d;
    // Fields in order: id, name, main workspace, task IDs, collapsed flag. The empty task list of
    // the second repository is written as an array holding one blank line.
    d.repositories = {
        {id(kRepository), QStringLiteral("Café Project"), id(kMainWorkspace), {id(kTask)}, false},
        {id(kEmptyRepository), QStringLiteral("Empty"), id(kMainWorkspace), {}, true},
    };
    // Fields in order: id, repository, name, branch, workspace; the slash in the branch is escaped
    // in the written text.
    d.tasks = {{id(kTask), id(kRepository), QStringLiteral("Fix login"), QStringLiteral("feature/fix-login"),
                id(kTaskWorkspace)}};
    // Passing true to fileUrl gives a URL ending in a slash, as the golden paths show; the space
    // and é in the checkout become percent escapes.
    d.workspaces = {
        {id(kMainWorkspace), id(kRepository), WorkspaceKind::mainCheckout(), fileUrl(checkout, true)},
        {id(kTaskWorkspace), id(kRepository), WorkspaceKind::task(id(kTask)),
         fileUrl(QStringLiteral("/Users/me/.local/share/Kestrum/Worktrees/fix-login"), true)},
    };
    // Fields in order: id, workspace, root, lastObservedAt, isHidden; the root is a folder URL
    // under the checkout.
    d.observedRepositories = {{id(kObserved), id(kMainWorkspace), fileUrl(checkout + u"/vendor/lib", true),
                               utc("2026-03-04T05:06:07Z"), true}};
    // Set up so that three values change on a round trip: the running state, which the file does
    // not hold, and the milliseconds of createdAt, which are dropped.
    SessionRecord claude;
    claude.id = id(kClaudeSession);
    claude.workspaceId = id(kMainWorkspace);
    claude.kind = SessionKind::claudeCode;
    claude.state = SessionState::running;
    claude.title = QStringLiteral("Fix \"login\" / auth");
    claude.createdAt = utc("2026-03-04T05:06:07.890Z");
    claude.agentSessionId = QStringLiteral("ab/cd");
    claude.agentWorkingDirectory = fileUrl(checkout, true);
    claude.agentTranscriptPath = fileUrl(QStringLiteral("/Users/me/.claude/projects/x/ab.jsonl"));
    claude.claudeMouseReportingEnabled = false;
    // The state is left at its default and the agent fields are left unset, so none of them appear
    // in the golden text; the mouse flag is true here, but it is not written for this kind.
    SessionRecord codex;
    codex.id = id(kCodexSession);
    codex.workspaceId = id(kTaskWorkspace);
    codex.kind = SessionKind::codexCLI;
    codex.title = QStringLiteral("Codex CLI");
    codex.createdAt = utc("2026-03-04T05:07:00Z");
    codex.claudeMouseReportingEnabled = true;
    d.sessions = {claude, codex};
    return d;
}

// state.json for goldenDocument(), byte for byte, as every installation writes it.
const char* const kGolden = R"({
  "observedRepositories" : [
    {
      "id" : "44444444-AAAA-4BBB-8CCC-000000000001",
      "isHidden" : true,
      "lastObservedAt" : "2026-03-04T05:06:07Z",
      "root" : "file:\/\/\/Users\/me\/Code\/Caf%C3%A9%20Project\/vendor\/lib\/",
      "workspaceID" : "22222222-AAAA-4BBB-8CCC-000000000001"
    }
  ],
  "repositories" : [
    {
      "id" : "11111111-AAAA-4BBB-8CCC-000000000001",
      "isCollapsed" : false,
      "mainWorkspaceID" : "22222222-AAAA-4BBB-8CCC-000000000001",
      "name" : "Café Project",
      "taskIDs" : [
        "33333333-AAAA-4BBB-8CCC-000000000001"
      ]
    },
    {
      "id" : "11111111-AAAA-4BBB-8CCC-000000000002",
      "isCollapsed" : true,
      "mainWorkspaceID" : "22222222-AAAA-4BBB-8CCC-000000000001",
      "name" : "Empty",
      "taskIDs" : [

      ]
    }
  ],
  "schemaVersion" : 2,
  "sessions" : [
    {
      "agentSessionID" : "ab\/cd",
      "agentTranscriptPath" : "file:\/\/\/Users\/me\/.claude\/projects\/x\/ab.jsonl",
      "agentWorkingDirectory" : "file:\/\/\/Users\/me\/Code\/Caf%C3%A9%20Project\/",
      "claudeMouseReportingEnabled" : false,
      "createdAt" : "2026-03-04T05:06:07Z",
      "id" : "55555555-AAAA-4BBB-8CCC-000000000001",
      "kind" : "claude_code",
      "title" : "Fix \"login\" \/ auth",
      "workspaceID" : "22222222-AAAA-4BBB-8CCC-000000000001"
    },
    {
      "createdAt" : "2026-03-04T05:07:00Z",
      "id" : "55555555-AAAA-4BBB-8CCC-000000000002",
      "kind" : "codex_cli",
      "title" : "Codex CLI",
      "workspaceID" : "22222222-AAAA-4BBB-8CCC-000000000002"
    }
  ],
  "tasks" : [
    {
      "branch" : "feature\/fix-login",
      "id" : "33333333-AAAA-4BBB-8CCC-000000000001",
      "name" : "Fix login",
      "repositoryID" : "11111111-AAAA-4BBB-8CCC-000000000001",
      "workspaceID" : "22222222-AAAA-4BBB-8CCC-000000000002"
    }
  ],
  "workspaces" : [
    {
      "id" : "22222222-AAAA-4BBB-8CCC-000000000001",
      "kind" : {
        "mainCheckout" : {

        }
      },
      "path" : "file:\/\/\/Users\/me\/Code\/Caf%C3%A9%20Project\/",
      "repositoryID" : "11111111-AAAA-4BBB-8CCC-000000000001"
    },
    {
      "id" : "22222222-AAAA-4BBB-8CCC-000000000002",
      "kind" : {
        "task" : {
          "taskID" : "33333333-AAAA-4BBB-8CCC-000000000001"
        }
      },
      "path" : "file:\/\/\/Users\/me\/.local\/share\/Kestrum\/Worktrees\/fix-login\/",
      "repositoryID" : "11111111-AAAA-4BBB-8CCC-000000000001"
    }
  ]
})";

// Each test gets its own QTemporaryDir, which is removed together with the fixture, so a file
// written by one test never reaches another.
class AppStateStoreTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("state.json")) const { return m_dir.filePath(name); }
    // Returns a new store on each call. Tests that depend on what one store remembers between
    // calls, such as a failed load followed by a save, keep a single store in a local.
    AppStateStore store() const { return AppStateStore(fileUrl(path())); }
    // Lists the files named with the prefix that reset, and the first save after a failed load,
    // use when they move an unreadable state.json out of the way.
    QStringList asideFiles() const {
        return kestrum::test::storeFilesStartingWith(m_dir.path(), QStringLiteral("state.json.unreadable-"));
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(AppStateStoreTest, WritesTheGoldenFileAndReadsItBack) {
    AppStateStore s = store();
    s.save(goldenDocument());
    // Compares the text exactly: sorted keys, two-space indent, a space on each side of the colon,
    // escaped slashes and raw UTF-8. Any change to the writer's formatting fails here.
    EXPECT_EQ(readStoreFile(path()).toStdString(), std::string(kGolden));

    // The file keeps whole seconds, no session state and no mouse flag for a Codex session.
    AppStateDocument expected = goldenDocument();
    // The .890 milliseconds are dropped on save, so the loaded time is the whole second.
    expected.sessions[0].createdAt = utc("2026-03-04T05:06:07Z");
    // No state key is written, so a load gives every session the starting state.
    expected.sessions[0].state = SessionState::starting;
    // The flag is not written for a codexCLI session, and a load of such a session without the key
    // gives false.
    expected.sessions[1].claudeMouseReportingEnabled = false;
    const auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, expected);
    // Re-encoding what was loaded reproduces the golden bytes, so everything the file holds
    // survives a load.
    EXPECT_EQ(AppStateStore::encode(*loaded), QByteArray(kGolden));
}

TEST_F(AppStateStoreTest, EscapesQuotesSlashesAndControlCharacters) {
    AppStateDocument d;
    // The name mixes a quote, a backslash, control bytes, DEL, the five short-escape characters, a
    // slash and non-ASCII text, including one character outside the Basic Multilingual Plane.
    d.tasks = {{id(kTask), id(kRepository), QString::fromUtf8("a\"b\\c\x01\x1f\x7f\t\n\r\b\f/é😀"),
                QStringLiteral("b"), id(kTaskWorkspace)}};
    const QByteArray text = AppStateStore::encode(d);
    EXPECT_TRUE(text.contains(R"("name" : "a\"b\\c\u0001\u001f)"
                              "\x7f"
                              R"(\t\n\r\b\f\/)"
                              "é😀\""))
        << text.toStdString();
    // Decoding the encoded text must give back the exact string, escapes undone.
    EXPECT_EQ(AppStateStore::decode(text), d);
}

TEST_F(AppStateStoreTest, StringsKeepALeadingByteOrderMark) {
    // U+FEFF at the start of a string must survive a save and a load. The cases include a string
    // that is only the mark and a string that starts with two of them.
    const QString bom(QChar(0xFEFF));
    AppStateDocument d = goldenDocument();
    d.repositories[0].name = bom + QStringLiteral("Project");
    d.repositories[1].name = bom;
    d.tasks[0].name = bom + bom + QStringLiteral("Fix");
    d.tasks[0].branch = bom + QStringLiteral("feature/fix");
    d.sessions[0].title = bom + QStringLiteral("title");
    d.sessions[0].agentSessionId = bom + QStringLiteral("agent");
    AppStateStore s = store();
    s.save(d);
    const auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value());
    // Repositories and tasks can be compared whole, because none of their fields change on a round
    // trip.
    EXPECT_EQ(loaded->repositories, d.repositories);
    EXPECT_EQ(loaded->tasks, d.tasks);
    // Only the two changed session strings are compared, since createdAt and state differ after a
    // load, as the golden test shows.
    EXPECT_EQ(loaded->sessions[0].title, d.sessions[0].title);
    EXPECT_EQ(loaded->sessions[0].agentSessionId, d.sessions[0].agentSessionId);
}

TEST_F(AppStateStoreTest, RoundTripsPathsWithCharactersThatNeedEncoding) {
    AppStateDocument d;
    // Each path holds characters that a URL escapes or treats as delimiters: a space, a percent
    // sign, fragment and query markers, brackets and braces, non-ASCII text, and sub-delimiters.
    for (const char* path :
         {"/tmp/a b", "/tmp/100%", "/tmp/a#b?c", "/tmp/[x]{y}", "/tmp/ü/日本", "/tmp/a;b=c&d"}) {
        // Fresh UUIDs are enough here, because only the paths are checked.
        d.workspaces.append({QUuid::createUuid(), id(kRepository), WorkspaceKind::mainCheckout(),
                             fileUrl(QString::fromUtf8(path), true)});
    }
    // In memory only: encode and decode with no file involved.
    const AppStateDocument back = AppStateStore::decode(AppStateStore::encode(d));
    ASSERT_EQ(back.workspaces.size(), d.workspaces.size());
    for (qsizetype i = 0; i < d.workspaces.size(); ++i) {
        // The URL and the local path are both compared, so a URL that round-trips but names
        // another file still fails, for example one whose '#' was read as a fragment marker.
        EXPECT_EQ(back.workspaces[i].path, d.workspaces[i].path)
            << urlText(d.workspaces[i].path).toStdString();
        EXPECT_EQ(back.workspaces[i].path.toLocalFile(), d.workspaces[i].path.toLocalFile());
    }
}

namespace {

// A valid version-2 document to mutate: one repository, workspace, task, observed repository, session.
Json baseJson() {
    // The test re-dumps this JSON, so its key order and spacing do not matter. The session has no
    // agent keys and no mouse key, so the defaults apply to it.
    return Json::parse(R"({
      "schemaVersion": 2,
      "repositories": [{"id": "11111111-AAAA-4BBB-8CCC-000000000001", "name": "r",
                        "mainWorkspaceID": "22222222-AAAA-4BBB-8CCC-000000000001",
                        "taskIDs": ["33333333-AAAA-4BBB-8CCC-000000000001"], "isCollapsed": true}],
      "tasks": [{"id": "33333333-AAAA-4BBB-8CCC-000000000001", "repositoryID": "11111111-AAAA-4BBB-8CCC-000000000001",
                 "name": "t", "branch": "b", "workspaceID": "22222222-AAAA-4BBB-8CCC-000000000002"}],
      "workspaces": [{"id": "22222222-AAAA-4BBB-8CCC-000000000001", "repositoryID": "11111111-AAAA-4BBB-8CCC-000000000001",
                      "kind": {"mainCheckout": {}}, "path": "file:///w/"}],
      "observedRepositories": [{"id": "44444444-AAAA-4BBB-8CCC-000000000001",
                                "workspaceID": "22222222-AAAA-4BBB-8CCC-000000000001",
                                "root": "file:///w/lib/", "lastObservedAt": "2026-01-02T03:04:05Z", "isHidden": true}],
      "sessions": [{"id": "55555555-AAAA-4BBB-8CCC-000000000001", "workspaceID": "22222222-AAAA-4BBB-8CCC-000000000001",
                    "kind": "claude_code", "title": "s", "createdAt": "2026-01-02T03:04:05Z"}]
    })");
}

// One row of the table: change edits a fresh copy of baseJson. When check is set, the load must
// succeed and check inspects the document. Otherwise the load must throw a format error, whose
// description must begin with errorStart when errorStart is given.
struct DecodeCase {
    const char* name;
    std::function<void(Json&)> change;
    std::function<void(const AppStateDocument&)> check; // empty: the load must fail
    const char* errorStart = nullptr;
};

} // namespace

TEST_F(AppStateStoreTest, DecodesDefaultsLegacyKeysAndRejectsMalformedValues) {
    const DecodeCase cases[] = {
        {"legacy session keys alone",
         [](Json& d) {
             // With no agent keys present, the legacy keys fill the agent session ID, working
             // directory and transcript path.
             d["sessions"][0]["claudeSessionID"] = "legacy";
             d["sessions"][0]["claudeWorkingDirectory"] = "file:///old/";
             d["sessions"][0]["claudeTranscriptPath"] = "file:///old/t.jsonl";
         },
         [](const AppStateDocument& d) {
             EXPECT_EQ(d.sessions[0].agentSessionId, QStringLiteral("legacy"));
             EXPECT_EQ(d.sessions[0].agentWorkingDirectory, QUrl(QStringLiteral("file:///old/")));
             EXPECT_EQ(d.sessions[0].agentTranscriptPath, QUrl(QStringLiteral("file:///old/t.jsonl")));
         }},
        {"new key wins over legacy key",
         [](Json& d) {
             // When both keys are present, the agent key is used and the legacy key is ignored.
             d["sessions"][0]["agentSessionID"] = "new";
             d["sessions"][0]["claudeSessionID"] = "legacy";
         },
         [](const AppStateDocument& d) { EXPECT_EQ(d.sessions[0].agentSessionId, QStringLiteral("new")); }},
        {"legacy key beside a null new key",
         [](Json& d) {
             // A null agent key counts as absent, so the legacy value is used. A null transcript
             // path with no legacy key leaves the optional empty rather than failing.
             d["sessions"][0]["agentSessionID"] = nullptr;
             d["sessions"][0]["claudeSessionID"] = "legacy";
             d["sessions"][0]["agentTranscriptPath"] = nullptr;
         },
         [](const AppStateDocument& d) {
             EXPECT_EQ(d.sessions[0].agentSessionId, QStringLiteral("legacy"));
             EXPECT_FALSE(d.sessions[0].agentTranscriptPath.has_value());
         }},
        {"legacy key of the wrong type", [](Json& d) { d["sessions"][0]["claudeSessionID"] = 5; }, {}},
        {"claude session without mouse key reads true", [](Json&) {},
         [](const AppStateDocument& d) {
             // baseJson left as is: a claudeCode session without the mouse key reads true, its
             // state is starting, and isHidden and taskIDs load as written.
             EXPECT_TRUE(d.sessions[0].claudeMouseReportingEnabled);
             EXPECT_EQ(d.sessions[0].state, SessionState::starting);
             EXPECT_EQ(d.observedRepositories[0].isHidden, true);
             EXPECT_EQ(d.repositories[0].taskIds.size(), 1);
         }},
        {"codex and terminal sessions without mouse key read false",
         [](Json& d) {
             // The session is copied after its kind becomes codex_cli, and the copy is then made a
             // terminal, giving one session of each kind, both without the mouse key.
             d["sessions"][0]["kind"] = "codex_cli";
             d["sessions"].push_back(d["sessions"][0]);
             d["sessions"][1]["kind"] = "terminal";
         },
         [](const AppStateDocument& d) {
             EXPECT_FALSE(d.sessions[0].claudeMouseReportingEnabled);
             EXPECT_FALSE(d.sessions[1].claudeMouseReportingEnabled);
             EXPECT_EQ(d.sessions[1].kind, SessionKind::terminal);
         }},
        {"repository and observed defaults when absent",
         [](Json& d) {
             // Absent keys give defaults: an empty task list, not collapsed, and not hidden.
             d["repositories"][0].erase("taskIDs");
             d["repositories"][0].erase("isCollapsed");
             d["observedRepositories"][0].erase("isHidden");
         },
         [](const AppStateDocument& d) {
             EXPECT_TRUE(d.repositories[0].taskIds.isEmpty());
             EXPECT_FALSE(d.repositories[0].isCollapsed);
             EXPECT_FALSE(d.observedRepositories[0].isHidden);
         }},
        {"repository defaults when null",
         [](Json& d) {
             // Null values give the same defaults as absent keys.
             d["repositories"][0]["taskIDs"] = nullptr;
             d["repositories"][0]["isCollapsed"] = nullptr;
         },
         [](const AppStateDocument& d) {
             EXPECT_TRUE(d.repositories[0].taskIds.isEmpty());
             EXPECT_FALSE(d.repositories[0].isCollapsed);
         }},
        {"no observed repositories key", [](Json& d) { d.erase("observedRepositories"); },
         [](const AppStateDocument& d) { EXPECT_TRUE(d.observedRepositories.isEmpty()); }},
        {"null observed repositories", [](Json& d) { d["observedRepositories"] = nullptr; },
         [](const AppStateDocument& d) { EXPECT_TRUE(d.observedRepositories.isEmpty()); }},
        {"unknown keys are ignored",
         [](Json& d) {
             // Unknown keys are skipped at any depth. A state key is ignored too, so a session
             // still loads as starting.
             d["extra"] = {1, 2, {{"deep", {{"deeper", Json::array()}}}}};
             d["repositories"][0]["extra"] = {{"a", {1}}};
             d["sessions"][0]["state"] = "running";
         },
         [](const AppStateDocument& d) { EXPECT_EQ(d.sessions[0].state, SessionState::starting); }},
        {"kind with an extra key",
         [](Json& d) {
             // One recognised kind plus an unknown key is accepted. Compare the rows below, where
             // two recognised kinds, or none, are refused.
             d["workspaces"][0]["kind"] = {{"mainCheckout", Json::object()}, {"other", 1}};
         },
         [](const AppStateDocument& d) { EXPECT_TRUE(d.workspaces[0].kind.isMainCheckout()); }},
        {"task kind",
         [](Json& d) {
             // A lower-case task ID inside the kind is accepted and compares equal to the
             // upper-case constant.
             d["workspaces"][0]["kind"] = {{"task", {{"taskID", "33333333-aaaa-4bbb-8ccc-000000000001"}}}};
         },
         [](const AppStateDocument& d) { EXPECT_EQ(d.workspaces[0].kind, WorkspaceKind::task(id(kTask))); }},
        {"kind with no member",
         [](Json& d) { d["workspaces"][0]["kind"] = Json::object(); },
         {},
         "Invalid number of keys found, expected one."},
        {"kind with two members",
         [](Json& d) {
             // Two known kinds at once are refused with the same message as an empty kind.
             d["workspaces"][0]["kind"] = {{"mainCheckout", Json::object()},
                                           {"task", {{"taskID", "33333333-AAAA-4BBB-8CCC-000000000001"}}}};
         },
         {},
         "Invalid number of keys found, expected one."},
        {"task kind without task id",
         [](Json& d) {
             // A task kind must carry taskID; an empty object is refused.
             d["workspaces"][0]["kind"] = {{"task", Json::object()}};
         },
         {}},
        {"main checkout that is not an object",
         [](Json& d) {
             // The mainCheckout value must be an object, even though it holds nothing.
             d["workspaces"][0]["kind"] = {{"mainCheckout", 1}};
         },
         {}},
        {"lower-case UUID", [](Json& d) { d["sessions"][0]["id"] = "55555555-aaaa-4bbb-8ccc-000000000001"; },
         [](const AppStateDocument& d) { EXPECT_EQ(d.sessions[0].id, id(kClaudeSession)); }},
        {"UUID in braces",
         [](Json& d) { d["sessions"][0]["id"] = "{55555555-AAAA-4BBB-8CCC-000000000001}"; },
         {}},
        {"URL that does not parse", [](Json& d) { d["workspaces"][0]["path"] = "file:///w/%zz"; }, {}},
        {"empty URL", [](Json& d) { d["observedRepositories"][0]["root"] = ""; }, {}},
        {"unknown session kind", [](Json& d) { d["sessions"][0]["kind"] = "Claude_Code"; }, {}},
        {"malformed date", [](Json& d) { d["sessions"][0]["createdAt"] = "2026-02-30T03:04:05Z"; }, {}},
        {"missing title", [](Json& d) { d["sessions"][0].erase("title"); }, {}},
        {"null title", [](Json& d) { d["sessions"][0]["title"] = nullptr; }, {}},
        {"missing tasks", [](Json& d) { d.erase("tasks"); }, {}},
        {"number for a string", [](Json& d) { d["tasks"][0]["branch"] = 7; }, {}},
        {"fractional schema version", [](Json& d) { d["schemaVersion"] = 2.5; }, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh base, so the edits of one case never reach the next.
        Json json = baseJson();
        c.change(json);
        // The text written to disk is kept, so the end of the loop can check that the load left
        // the file byte for byte.
        const QByteArray text = QByteArray::fromStdString(json.dump(2));
        writeStoreFile(path(), text);
        AppStateStore s = store();
        // A row with check set expects success; a row without it expects a thrown error.
        if (c.check) {
            std::optional<AppStateDocument> d;
            try {
                d = s.load();
            } catch (const AppStateStoreError& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            // Being an ASSERT, this ends the whole test, not just this case, if the load returned
            // nothing.
            ASSERT_TRUE(d.has_value());
            c.check(*d);
        } else {
            try {
                s.load();
                ADD_FAILURE() << "the load did not fail";
            } catch (const AppStateStoreError& e) {
                // Every refused value is a format error, since all the cases keep schema version
                // 2.
                EXPECT_EQ(e.kind(), StoreError::Kind::format);
                if (c.errorStart) {
                    EXPECT_TRUE(e.description().startsWith(QLatin1StringView(c.errorStart))) << e.what();
                }
            }
        }
        // A load never rewrites or moves the file, whether it succeeded or failed.
        EXPECT_EQ(readStoreFile(path()), text) << "a load never changes the file";
    }
}

TEST_F(AppStateStoreTest, NumbersBeyondADoubleInUnknownKeysAreIgnoredLikeAnyOther) {
    // mid(1) drops the opening brace of baseJson's compact dump, so the extra key is spliced in
    // front of the others. The values overflow or underflow a double, yet the load succeeds
    // because unknown values are skipped.
    const QByteArray text = "{\"extra\": [1e400, -1E+400, 1e-400, {\"x\": 2e308}], " +
                            QByteArray::fromStdString(baseJson().dump()).mid(1);
    writeStoreFile(path(), text);
    const auto loaded = store().load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->repositories.size(), 1);
    EXPECT_EQ(loaded->sessions.size(), 1);

    // An integer key still wants an integer.
    Json unversioned = baseJson();
    // The key is removed so that the spliced-in value is the only schemaVersion in the text.
    unversioned.erase("schemaVersion");
    writeStoreFile(path(),
                   "{\"schemaVersion\": 1e400, " + QByteArray::fromStdString(unversioned.dump()).mid(1));
    // 1e400 is not an integer, so this key is refused where the same number under an unknown key
    // was not.
    EXPECT_THROW(store().load(), AppStateStoreError);
}

TEST_F(AppStateStoreTest, ChecksTheSchemaVersionOnlyAfterACompleteDecode) {
    Json json = baseJson();
    // The shape is still version 2, so the decode completes and only then does the version check
    // reject version 1.
    json["schemaVersion"] = 1;
    writeStoreFile(path(), QByteArray::fromStdString(json.dump()));
    try {
        store().load();
        FAIL() << "version 1 was accepted";
    } catch (const AppStateStoreError& e) {
        // The error carries the version that was read and names it in its description.
        EXPECT_EQ(e.kind(), StoreError::Kind::unsupportedSchemaVersion);
        EXPECT_EQ(e.version(), 1);
        EXPECT_EQ(e.description(), QStringLiteral("Kestrum state uses unsupported schema version 1."));
    }

    // Another version whose shape differs fails as a decoding error instead.
    json.erase("sessions");
    // Without the required sessions key the decode fails first, so the error is a format error
    // even though the version is also wrong.
    writeStoreFile(path(), QByteArray::fromStdString(json.dump()));
    try {
        store().load();
        FAIL() << "a document without sessions was accepted";
    } catch (const AppStateStoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::format);
    }
}

TEST_F(AppStateStoreTest, ReportsFilesThatAreNotJson) {
    // The inputs are empty text, an unclosed object, a top-level array, a trailing comma, and two
    // leading bytes that are not valid UTF-8.
    for (const char* text : {"", "{", "[1, 2]", "{\"schemaVersion\": 2,}", "\xff\xfe{}"}) {
        SCOPED_TRACE(text);
        writeStoreFile(path(), QByteArray(text));
        try {
            store().load();
            ADD_FAILURE() << "accepted";
        } catch (const AppStateStoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::format);
            // The description must not pass on the JSON library's own exception text.
            EXPECT_FALSE(e.description().contains(u"json.exception")) << e.what();
        }
    }
}

TEST_F(AppStateStoreTest, MissingFileFoldersAndReset) {
    // A missing file is not an error; the load returns no document.
    EXPECT_FALSE(store().load().has_value());
    // With no file to move, reset returns an empty string.
    EXPECT_EQ(store().reset(), QString());

    // A save creates the missing folders first.
    const QString nested = m_dir.filePath(QStringLiteral("a/b/Kestrum/state.json"));
    // None of the folders on this path exist yet.
    AppStateStore deep(fileUrl(nested));
    deep.save(goldenDocument());
    EXPECT_TRUE(QFileInfo::exists(nested));
    EXPECT_TRUE(deep.load().has_value());
}

TEST_F(AppStateStoreTest, ResetMovesAFileOfAnotherVersionAside) {
    Json json = baseJson();
    // A newer version than the store reads, with an otherwise valid shape.
    json["schemaVersion"] = 3;
    const QByteArray newer = QByteArray::fromStdString(json.dump());
    writeStoreFile(path(), newer);
    AppStateStore s = store();
    EXPECT_THROW(s.load(), AppStateStoreError);
    // reset returns the full path the unreadable file was moved to.
    const QString kept = s.reset();
    EXPECT_FALSE(QFileInfo::exists(path()));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(kept, m_dir.filePath(aside[0]));
    // The name is the state.json.unreadable- prefix followed by eight digits, a dash and six
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^state\\.json\\.unreadable-\\d{8}-\\d{6}$"))
                    .match(aside[0])
                    .hasMatch())
        << aside[0].toStdString();
    // The file moved aside keeps its bytes unchanged.
    EXPECT_EQ(readStoreFile(m_dir.filePath(aside[0])), newer);
    // With the file moved away, a load sees no file at all.
    EXPECT_FALSE(s.load().has_value());
}

TEST_F(AppStateStoreTest, TheFirstSaveAfterAFailedLoadKeepsTheUnreadableFile) {
    // An unclosed array, so the load fails to parse.
    const QByteArray broken("{\"schemaVersion\": 2, \"repositories\": [");
    writeStoreFile(path(), broken);
    AppStateStore s = store();
    EXPECT_THROW(s.load(), AppStateStoreError);
    EXPECT_TRUE(asideFiles().isEmpty()) << "a load never moves the file";

    // This save moves the broken file aside before writing, so nothing the load could not read is
    // lost.
    s.save(goldenDocument());
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readStoreFile(m_dir.filePath(aside[0])), broken);
    EXPECT_EQ(readStoreFile(path()), QByteArray(kGolden));

    // Only the first save moves a file aside; later saves replace the file as usual.
    s.save(AppStateDocument());
    EXPECT_EQ(asideFiles().size(), 1);
}

TEST_F(AppStateStoreTest, SavesAfterASuccessfulOrMissingLoadMoveNothingAside) {
    AppStateStore s = store();
    EXPECT_FALSE(s.load().has_value());
    s.save(goldenDocument());
    EXPECT_TRUE(s.load().has_value());
    s.save(AppStateDocument());
    EXPECT_TRUE(asideFiles().isEmpty());

    // A failed load followed by a successful one forgets the failure.
    writeStoreFile(path(), "not json");
    EXPECT_THROW(s.load(), AppStateStoreError);
    s.save(goldenDocument());
    // Restoring the golden text lets the next load succeed.
    writeStoreFile(path(), kGolden);
    // The count is taken here because one file has already been moved aside above.
    const int before = int(asideFiles().size());
    // A successful load clears the remembered failure, so the save that follows moves nothing
    // aside.
    EXPECT_TRUE(s.load().has_value());
    s.save(goldenDocument());
    EXPECT_EQ(asideFiles().size(), before);
}

TEST_F(AppStateStoreTest, AFailedSaveLeavesThePreviousFileIntact) {
    AppStateStore s = store();
    s.save(goldenDocument());

    // A record that could not be read back is refused before anything is written.
    AppStateDocument unreadable = goldenDocument();
    // An empty URL could not be decoded, so the save refuses the document before writing anything.
    unreadable.workspaces[0].path = QUrl();
    EXPECT_THROW(s.save(unreadable), AppStateStoreError);
    AppStateDocument undated = goldenDocument();
    // A null time has no written form and is refused in the same way.
    undated.sessions[0].createdAt = QDateTime();
    EXPECT_THROW(s.save(undated), AppStateStoreError);
    // Years the written form cannot hold (four digits, 1 to 9999), reached in UTC or locally.
    const QDateTime farDates[] = {
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-1, 12, 31), QTime(23, 59), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 0), QTimeZone(-3600 * 5)),
    };
    // The last date is the final hour of year 9999 at five hours behind UTC. That is 04:00 of year
    // 10000 in UTC, so the check must be made on the UTC value. Each date is tried both as
    // createdAt and as lastObservedAt.
    for (const QDateTime& date : farDates) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        AppStateDocument farSession = goldenDocument();
        farSession.sessions[0].createdAt = date;
        EXPECT_THROW(s.save(farSession), AppStateStoreError);
        AppStateDocument farObserved = goldenDocument();
        farObserved.observedRepositories[0].lastObservedAt = date;
        EXPECT_THROW(s.save(farObserved), AppStateStoreError);
    }
    // After all the refused saves, the earlier file is still there byte for byte and still loads.
    EXPECT_EQ(readStoreFile(path()), QByteArray(kGolden));
    EXPECT_TRUE(s.load().has_value());

    // The disk refuses the write part way through.
    AppStateDocument large = goldenDocument();
    // 200 extra sessions make the text larger than the 8192-byte limit set below, so the write
    // stops part way through.
    for (int i = 0; i < 200; ++i)
        large.sessions.append(large.sessions[0]);
    try {
        kestrum::test::FileSizeLimit limit(8192);
        s.save(large);
        ADD_FAILURE() << "the save did not fail";
    } catch (const AppStateStoreError& e) {
        // A failure from the disk is reported as fileSystem, not as a format error.
        EXPECT_EQ(e.kind(), StoreError::Kind::fileSystem);
    }
    EXPECT_EQ(readStoreFile(path()), QByteArray(kGolden));
    // The save's temporary file, named with a leading dot beside state.json, must be removed after
    // the failure.
    EXPECT_EQ(kestrum::test::storeFilesStartingWith(m_dir.path(), QStringLiteral(".state.json")),
              QStringList())
        << "no temporary file is left behind";
}

namespace {

// A data folder and a dotfiles folder side by side, for state.json kept elsewhere through links.
struct LinkedFolders {
    QTemporaryDir dir;
    // Paths under data/ stand for where the store is pointed; state.json is the default name.
    QString data(const char* name = "state.json") const {
        return dir.filePath(u"data/"_qs + QLatin1StringView(name));
    }
    QString dotfiles(const char* name) const {
        return dir.filePath(u"dotfiles/"_qs + QLatin1StringView(name));
    }
    // Both folders must exist before links and files are made in them.
    LinkedFolders() {
        QDir().mkpath(dir.filePath(u"data"_qs));
        QDir().mkpath(dir.filePath(u"dotfiles"_qs));
    }
    // Hidden files left in either folder: a save's temporaries.
    QStringList temporaries() const {
        // Temporaries are looked for in both folders, because a save through a link may write next
        // to the linked file.
        return kestrum::test::storeFilesStartingWith(dir.filePath(u"data"_qs), u"."_qs) +
               kestrum::test::storeFilesStartingWith(dir.filePath(u"dotfiles"_qs), u"."_qs);
    }
};

// Creates a symbolic link at `at` that stores `target` exactly as given, so a relative target
// resolves against the folder of `at`. Returns true when symlink succeeds.
bool link(const QString& target, const QString& at) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

} // namespace

// A state.json kept elsewhere through a link, relative or absolute or a chain of them, is read and saved
// through it: the file it names is replaced in its own folder and the link stays.
TEST(AppStateStoreLinks, SavesThroughLinksAndKeepsThem) {
    struct Case {
        const char* what;
        std::function<bool(const LinkedFolders&)> make;
    };
    const Case cases[] = {
        {"absolute", [](const LinkedFolders& f) { return link(f.dotfiles("kestrum.json"), f.data()); }},
        {"relative", [](const LinkedFolders& f) { return link(u"../dotfiles/kestrum.json"_qs, f.data()); }},
        {"chain",
         [](const LinkedFolders& f) {
             // A chain: data/state.json points relatively to dotfiles/current, which points
             // absolutely to the real file.
             return link(u"../dotfiles/current"_qs, f.data()) &&
                    link(f.dotfiles("kestrum.json"), f.dotfiles("current"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedFolders folders;
        writeStoreFile(folders.dotfiles("kestrum.json"), kGolden);
        ASSERT_TRUE(c.make(folders));
        // Recorded before the save, to prove afterwards that the link itself was not replaced.
        const QString linkText = QFileInfo(folders.data()).symLinkTarget();
        AppStateStore s(fileUrl(folders.data()));
        const auto loaded = s.load();
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(AppStateStore::encode(*loaded), QByteArray(kGolden));

        // Saving an empty document makes the change in the linked file easy to detect.
        s.save(AppStateDocument());
        EXPECT_TRUE(QFileInfo(folders.data()).isSymLink());
        EXPECT_EQ(QFileInfo(folders.data()).symLinkTarget(), linkText);
        EXPECT_EQ(s.load(), AppStateDocument());
        EXPECT_NE(readStoreFile(folders.dotfiles("kestrum.json")), QByteArray(kGolden));
        // The mask keeps the user, group and other bits and drops the owner bits. 0x0600 is
        // ReadUser with WriteUser, so the new file is readable and writable only by its user.
        EXPECT_EQ(QFileInfo(folders.dotfiles("kestrum.json")).permissions() & 0x0777,
                  QFileDevice::Permissions(0x0600));
        EXPECT_EQ(folders.temporaries(), QStringList());
    }

    // The link is followed anew at every save: pointed elsewhere since the load, the save goes there.
    LinkedFolders folders;
    // The link is made to old.json, which the load below reads.
    writeStoreFile(folders.dotfiles("old.json"), kGolden);
    ASSERT_TRUE(link(folders.dotfiles("old.json"), folders.data()));
    AppStateStore s(fileUrl(folders.data()));
    ASSERT_TRUE(s.load().has_value());
    // new.json exists but is empty; the save below must replace it.
    writeStoreFile(folders.dotfiles("new.json"), "");
    // The link is pointed at new.json between the load and the save.
    ASSERT_TRUE(QFile::remove(folders.data()) && link(folders.dotfiles("new.json"), folders.data()));
    s.save(AppStateDocument());
    // The file the link named at load time is left as it was.
    EXPECT_EQ(readStoreFile(folders.dotfiles("old.json")), QByteArray(kGolden));
    // The load follows the link to new.json, which now holds the empty document.
    EXPECT_EQ(s.load(), AppStateDocument());
}

// A link that leads to no file is kept aside, as an unreadable file is, and a regular file takes its place;
// what the link named is left alone.
TEST(AppStateStoreLinks, ALinkToNoFileIsMovedAsideAtSave) {
    struct Case {
        const char* what;
        std::function<QString(const LinkedFolders&)> target; // made, where there is one
        bool targetExists;
    };
    const Case cases[] = {
        {"dangling", [](const LinkedFolders& f) { return f.dotfiles("gone.json"); }, false},
        {"loop", [](const LinkedFolders& f) { return f.data(); }, true},
        {"a folder",
         [](const LinkedFolders& f) {
             // A link to a folder leads to no regular file, even though the folder exists.
             QDir().mkpath(f.dotfiles("folder"));
             return f.dotfiles("folder");
         },
         true},
        {"a named pipe",
         [](const LinkedFolders& f) {
             ::mkfifo(QFile::encodeName(f.dotfiles("pipe")).constData(), 0600);
             // A named pipe is not a regular file either, so it is treated like the dangling case.
             return f.dotfiles("pipe");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedFolders folders;
        const QString target = c.target(folders);
        // data/state.json itself is the link; in the loop case it names its own path.
        ASSERT_TRUE(link(target, folders.data()));
        AppStateStore s(fileUrl(folders.data()));
        // The save moves the link aside and writes a regular file in its place.
        s.save(goldenDocument());
        EXPECT_EQ(readStoreFile(folders.data()), QByteArray(kGolden));
        EXPECT_FALSE(QFileInfo(folders.data()).isSymLink());
        // QDir::System is needed to list the moved link, because a dangling link is not listed as
        // a file.
        const QFileInfoList asideLinks =
            QDir(folders.dir.filePath(u"data"_qs))
                .entryInfoList({u"state.json.unreadable-*"_qs}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(asideLinks.size(), 1);
        // What is moved aside is the link itself, still naming the same target.
        EXPECT_EQ(asideLinks[0].symLinkTarget(), target);
        // The targets are not touched. In the loop case the target is data/state.json, which now
        // exists as the new regular file.
        EXPECT_EQ(QFileInfo::exists(target), c.targetExists);
    }
}

// A save that cannot be made in the linked file's folder fails and says so, and changes nothing: not the
// file, not the link, and no regular file takes the link's place.
TEST(AppStateStoreLinks, ASaveThatFailsInTheLinkedFolderChangesNothing) {
    LinkedFolders folders;
    writeStoreFile(folders.dotfiles("kestrum.json"), kGolden);
    ASSERT_TRUE(link(folders.dotfiles("kestrum.json"), folders.data()));
    AppStateStore s(fileUrl(folders.data()));
    AppStateDocument large = goldenDocument();
    // The copies make the text larger than the 8192-byte limit below, so the write in the linked
    // folder stops part way.
    for (int i = 0; i < 200; ++i)
        large.sessions.append(large.sessions[0]);
    // Checks that the linked file is unchanged, that the link still names it, and that no
    // temporary remains in either folder.
    const auto expectNothingChanged = [&] {
        EXPECT_EQ(readStoreFile(folders.dotfiles("kestrum.json")), QByteArray(kGolden));
        EXPECT_EQ(QFileInfo(folders.data()).symLinkTarget(), folders.dotfiles("kestrum.json"));
        EXPECT_EQ(folders.temporaries(), QStringList());
    };
    try {
        kestrum::test::FileSizeLimit full(8192);
        s.save(large);
        ADD_FAILURE() << "the save did not fail";
    } catch (const AppStateStoreError& e) {
        // A disk refusal during the write is reported as fileSystem.
        EXPECT_EQ(e.kind(), StoreError::Kind::fileSystem);
    }
    expectNothingChanged();

    // A process running as root can still write into the folder after write permission is removed,
    // so this part would not fail.
    if (::geteuid() == 0)
        return; // root writes into a read-only folder
    // Without write permission in dotfiles, the temporary cannot be created beside the linked
    // file.
    QFile::setPermissions(folders.dir.filePath(u"dotfiles"_qs),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    try {
        s.save(AppStateDocument());
        ADD_FAILURE() << "the save did not fail";
    } catch (const AppStateStoreError& e) {
        // The error names the linked file's path rather than the link's path.
        EXPECT_TRUE(e.description().contains(folders.dotfiles("kestrum.json")))
            << e.description().toStdString();
    }
    // Write permission is restored so that QTemporaryDir can remove the folder, and so the checks
    // below read the same state as before.
    QFile::setPermissions(folders.dir.filePath(u"dotfiles"_qs),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    expectNothingChanged();
}

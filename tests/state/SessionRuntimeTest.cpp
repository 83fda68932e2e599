/*
 * Checks SessionRuntime, which wraps a SessionRecord together with its workspace, an optional
 * configuration URL and a historical flag. Most tests build a record with sessionRecord, wrap it
 * with session on a fresh workspace, make one call, then check both the call's "changed" answer
 * and the record afterwards. Table-driven cases trace the merging of agent fields from hook
 * events, the title fallbacks and the activity queries over every state. Other tests cover the
 * event cap, reactivation with removal of the configuration file, and the forwarding of workspace
 * changes to the session's changed signal.
 */
#include "state/SessionRuntime.h"
#include "platform/FileUrl.h"
#include "services/agents/ClaudeSessionLocator.h"
#include "state/RuntimePointer.h"
#include "state/WorkspaceRuntime.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kestrum;

namespace {

// A fresh shared workspace for each session. Its folder is never read, so the path need not exist.
std::shared_ptr<WorkspaceRuntime> someWorkspace() {
    return makeRuntime<WorkspaceRuntime>(WorkspaceRecord{QUuid::createUuid(), QUuid::createUuid(),
                                                         WorkspaceKind::mainCheckout(),
                                                         fileUrl(QStringLiteral("/tmp/ws"), true)});
}

// createdAt is fixed so that event times can be set relative to it, and the title starts as the
// kind's own text.
SessionRecord sessionRecord(SessionKind kind, SessionState state = SessionState::running) {
    SessionRecord record;
    record.id = QUuid::createUuid();
    record.kind = kind;
    record.state = state;
    record.title = sessionKindText(kind);
    record.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return record;
}

// historical and configuration default to a live session without a configuration file. They are
// passed to the constructor after the workspace.
std::unique_ptr<SessionRuntime> session(SessionRecord record, bool historical = false,
                                        std::optional<QUrl> configuration = std::nullopt) {
    return std::make_unique<SessionRuntime>(std::move(record), someWorkspace(), std::move(configuration),
                                            historical);
}

// Each event gets a new id, so equal names and times still compare unequal and can be told apart
// in the event list.
HookEvent event(const QString& name, const QDateTime& at) {
    HookEvent e;
    e.id = QUuid::createUuid();
    e.name = name;
    e.timestamp = at;
    return e;
}

} // namespace

// The rules the table traces: a non-empty agent id replaces a different stored one, an empty id is
// ignored, and an absent folder or transcript keeps the stored one. The result is true only when a
// stored field actually changed. For example, stored {agent, a, t1} with sent {-, b, -} becomes
// {agent, b, t1} and returns true.
TEST(SessionRuntime, RecordEventCopiesPresentAgentFieldsAndAnswersWhetherTheyChanged) {
    const QUrl a = fileUrl(QStringLiteral("/work/a"), true);
    const QUrl b = fileUrl(QStringLiteral("/work/b"), true);
    const QUrl t1 = fileUrl(QStringLiteral("/t/1.jsonl"));
    const QUrl t2 = fileUrl(QStringLiteral("/t/2.jsonl"));
    using Id = std::optional<QString>;
    using Url = std::optional<QUrl>;
    struct Fields {
        Id id;
        Url cwd;
        Url transcript;
    };
    struct Case {
        const char* label;
        Fields stored;
        Fields sent;
        Fields after;
        bool changed;
    };
    const Id agent = QStringLiteral("agent-1");
    const Id other = QStringLiteral("agent-2");
    const Case cases[] = {
        {"first agent id", {}, {agent, {}, {}}, {agent, {}, {}}, true},
        {"same agent id", {agent, a, t1}, {agent, {}, {}}, {agent, a, t1}, false},
        {"empty agent id", {agent, {}, {}}, {QString(), {}, {}}, {agent, {}, {}}, false},
        {"empty id, nothing stored", {}, {QString(), {}, {}}, {}, false},
        {"another agent id", {agent, {}, {}}, {other, {}, {}}, {other, {}, {}}, true},
        {"same folder and transcript", {agent, a, t1}, {agent, a, t1}, {agent, a, t1}, false},
        {"new folder only", {agent, a, t1}, {{}, b, {}}, {agent, b, t1}, true},
        {"new transcript only", {agent, a, t1}, {{}, {}, t2}, {agent, a, t2}, true},
        {"absent values clear nothing", {agent, a, t1}, {}, {agent, a, t1}, false},
        {"all new", {}, {agent, a, t1}, {agent, a, t1}, true},
    };
    for (const Case& c : cases) {
        // The record starts in waitingForUser so that the test can tell whether recordEvent
        // changed the state.
        SessionRecord record = sessionRecord(SessionKind::claudeCode, SessionState::waitingForUser);
        record.agentSessionId = c.stored.id;
        record.agentWorkingDirectory = c.stored.cwd;
        record.agentTranscriptPath = c.stored.transcript;
        auto runtime = session(record);
        // The event is five seconds after createdAt, so lastActivityAt visibly moves to the
        // event's time.
        HookEvent sent = event(QStringLiteral("stop"), record.createdAt.addSecs(5));
        sent.sessionId = c.sent.id;
        sent.cwd = c.sent.cwd;
        sent.transcriptPath = c.sent.transcript;

        EXPECT_EQ(runtime->recordEvent(sent), c.changed) << c.label;
        EXPECT_EQ(runtime->record().agentSessionId, c.after.id) << c.label;
        EXPECT_EQ(runtime->record().agentWorkingDirectory, c.after.cwd) << c.label;
        EXPECT_EQ(runtime->record().agentTranscriptPath, c.after.transcript) << c.label;
        // The state is the caller's business; the activity time is the event's.
        EXPECT_EQ(runtime->record().state, SessionState::waitingForUser) << c.label;
        EXPECT_EQ(runtime->lastActivityAt(), sent.timestamp) << c.label;
        // The event is kept in every case, even when no field changed.
        ASSERT_EQ(runtime->events().size(), 1) << c.label;
        EXPECT_EQ(runtime->events().first(), sent) << c.label;
    }
}

// 1005 events are recorded one second apart into a list capped at maximumEventCount. The five
// oldest are dropped, so the list runs from the newest id back to ids[5], and the activity time is
// that of the last event, start + 1004 s.
TEST(SessionRuntime, EventsKeepTheNewestThousandNewestFirst) {
    auto runtime = session(sessionRecord(SessionKind::codexCLI));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    QList<QUuid> ids;
    for (int i = 0; i < 1005; ++i) {
        HookEvent e = event(QStringLiteral("pre-tool-use"), start.addSecs(i));
        ids.append(e.id);
        runtime->recordEvent(e);
        // At the thousandth event the list is exactly full, so the cap is reached here and not
        // passed.
        if (i == 999) {
            EXPECT_EQ(runtime->events().size(), 1000);
        }
    }
    ASSERT_EQ(runtime->events().size(), SessionRuntime::maximumEventCount);
    EXPECT_EQ(runtime->events().size(), 1000);
    EXPECT_EQ(runtime->events().first().id, ids.last());
    EXPECT_EQ(runtime->events().last().id, ids[5]);
    EXPECT_EQ(runtime->lastActivityAt(), start.addSecs(1004));
}

// The shown title is the trimmed title when it has any non-blank text, whatever the state. A blank
// title falls back to the kind's name while the run is live. A stopped, failed or historical
// session falls back to "No process running", as in "\t" for a historical claudeCode session that
// is still marked running.
TEST(SessionRuntime, DisplayTitleTrimsAndFallsBackByActivityAndKind) {
    using S = SessionState;
    using K = SessionKind;
    struct Case {
        QString title;
        K kind;
        S state;
        bool historical;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("  Fix the parser \n"), K::claudeCode, S::running, false,
         QStringLiteral("Fix the parser")},
        {QStringLiteral("Fix"), K::terminal, S::stopped, true, QStringLiteral("Fix")},
        {QStringLiteral(" \n\t "), K::claudeCode, S::running, false, QStringLiteral("Claude Code")},
        {QString(), K::codexCLI, S::waitingForUser, false, QStringLiteral("Codex CLI")},
        {QStringLiteral("\r\n"), K::terminal, S::runningCommand, false, QStringLiteral("Terminal")},
        {QStringLiteral("  "), K::terminal, S::starting, false, QStringLiteral("Terminal")},
        {QStringLiteral(" \n"), K::claudeCode, S::stopped, false, QStringLiteral("No process running")},
        {QString(), K::codexCLI, S::error, false, QStringLiteral("No process running")},
        {QStringLiteral("\t"), K::claudeCode, S::running, true, QStringLiteral("No process running")},
    };
    for (const Case& c : cases) {
        SessionRecord record = sessionRecord(c.kind, c.state);
        record.title = c.title;
        auto runtime = session(record, c.historical);
        EXPECT_EQ(runtime->displayTitle(), c.shown) << c.title.toStdString();
        // Trimming happens only on display, and the record keeps the exact text it was given.
        EXPECT_EQ(runtime->record().title, c.title); // stored as given
    }
}

// A run counts as live only when the session is not historical and its state is neither stopped
// nor error. A historical session answers false to every query, whatever state its record holds.
TEST(SessionRuntime, ActivityQueriesNeedALiveRun) {
    using S = SessionState;
    for (const S state :
         {S::starting, S::running, S::waitingForUser, S::runningCommand, S::stopped, S::error}) {
        const bool live = state != S::stopped && state != S::error;
        const std::string label = sessionStateText(state).toStdString();
        auto runtime = session(sessionRecord(SessionKind::codexCLI, state));
        EXPECT_EQ(runtime->hasActiveProcess(), live) << label;
        EXPECT_EQ(runtime->isRunningCommand(), state == S::runningCommand) << label;
        EXPECT_EQ(runtime->isWaitingForInput(), state == S::waitingForUser) << label;
        auto historical = session(sessionRecord(SessionKind::codexCLI, state), true);
        EXPECT_FALSE(historical->hasActiveProcess()) << label;
        EXPECT_FALSE(historical->isRunningCommand()) << label;
        EXPECT_FALSE(historical->isWaitingForInput()) << label;
    }
}

// A repeated title returns false but still moves lastActivityAt to the time it was given, and the
// title is stored untrimmed. Mouse reporting can be turned on only for claudeCode sessions; other
// kinds return false and leave it off.
TEST(SessionRuntime, TitleAndMouseReportingAnswerWhetherTheRecordChanged) {
    auto claude = session(sessionRecord(SessionKind::claudeCode));
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_TRUE(claude->setTerminalTitle(QStringLiteral(" Work "), at));
    EXPECT_EQ(claude->record().title, u" Work ");
    EXPECT_FALSE(claude->setTerminalTitle(QStringLiteral(" Work "), at.addSecs(1)));
    EXPECT_EQ(claude->lastActivityAt(), at.addSecs(1));

    EXPECT_TRUE(claude->setClaudeMouseReportingEnabled(true));
    EXPECT_FALSE(claude->setClaudeMouseReportingEnabled(true));
    EXPECT_TRUE(claude->record().claudeMouseReportingEnabled);
    for (const SessionKind kind : {SessionKind::codexCLI, SessionKind::terminal}) {
        auto other = session(sessionRecord(kind));
        EXPECT_FALSE(other->setClaudeMouseReportingEnabled(true));
        EXPECT_FALSE(other->record().claudeMouseReportingEnabled);
    }
}

TEST(SessionRuntime, ResumeContextReactivationAndTheSettingsFile) {
    // An empty settings file is created so that removeConfigurationFile has a real file to delete.
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("s.json"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    SessionRecord record = sessionRecord(SessionKind::claudeCode, SessionState::stopped);
    record.agentWorkingDirectory = fileUrl(QStringLiteral("/work/a"), true);
    auto runtime = session(record, true);
    const ClaudeSessionLocation same{fileUrl(QStringLiteral("/t/1.jsonl")), std::nullopt};
    // A first location returns true and the same location again returns false. A location without
    // a working directory leaves the stored one in place.
    EXPECT_TRUE(runtime->updateClaudeResumeContext(same));
    EXPECT_FALSE(runtime->updateClaudeResumeContext(same));
    EXPECT_EQ(runtime->record().agentWorkingDirectory, record.agentWorkingDirectory); // absent keeps it
    const ClaudeSessionLocation moved{fileUrl(QStringLiteral("/t/1.jsonl")),
                                      fileUrl(QStringLiteral("/work/b"), true)};
    EXPECT_TRUE(runtime->updateClaudeResumeContext(moved));
    EXPECT_EQ(runtime->record().agentWorkingDirectory, fileUrl(QStringLiteral("/work/b"), true));

    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Reactivating clears the historical flag, restarts the state at starting, sets the activity
    // time to now and adopts the new configuration URL.
    runtime->reactivate(fileUrl(settings));
    EXPECT_FALSE(runtime->isHistorical());
    EXPECT_EQ(runtime->record().state, SessionState::starting);
    EXPECT_GE(runtime->lastActivityAt(), before);
    EXPECT_EQ(runtime->configurationUrl(), fileUrl(settings));

    QSignalSpy changes(runtime.get(), &SessionRuntime::changed);
    // Removal deletes the file, clears the URL and emits changed once.
    runtime->removeConfigurationFile();
    EXPECT_FALSE(QFile::exists(settings));
    EXPECT_FALSE(runtime->configurationUrl());
    EXPECT_EQ(changes.count(), 1);
    runtime->removeConfigurationFile();
    EXPECT_EQ(changes.count(), 1); // nothing left to remove, nothing announced

    // A file that is already gone still clears the address.
    runtime->reactivate(fileUrl(dir.filePath(QStringLiteral("missing.json"))));
    runtime->removeConfigurationFile();
    EXPECT_FALSE(runtime->configurationUrl());
}

// A change made to the shared workspace reaches the session's own changed signal exactly once.
TEST(SessionRuntime, WorkspaceChangesAreTheSessionsOwn) {
    auto workspace = someWorkspace();
    SessionRuntime runtime(sessionRecord(SessionKind::terminal), workspace, std::nullopt, false);
    QSignalSpy changes(&runtime, &SessionRuntime::changed);
    GitSnapshot git = GitSnapshot::empty();
    git.branch = QStringLiteral("main");
    workspace->setGit(git);
    EXPECT_EQ(changes.count(), 1);
}

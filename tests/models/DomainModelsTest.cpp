/*
 * Tests the plain domain records and vocabularies. It covers which hook events need the user, the
 * text forms of session kinds, states and pull request statuses, and equality and hashing that
 * look at every field. It also checks that the empty snapshots are one shared instance. Because
 * each notification() call makes a fresh id and time, tests that want equal events copy one event
 * instead of building two.
 */
#include "models/DomainModels.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace kestrum;

namespace {

// Only name, message and type vary between cases. The id and timestamp are new on every call.
HookEvent notification(const QString& name, std::optional<QString> message, std::optional<QString> type)
{
    HookEvent event;
    event.id = QUuid::createUuid();
    event.name = name;
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.notificationMessage = std::move(message);
    event.notificationType = std::move(type);
    return event;
}

} // namespace

TEST(HookEvent, NeedsUserAttention)
{
    struct Case {
        const char* name;
        std::optional<QString> message;
        std::optional<QString> type;
        bool expected;
    };
    // The rows pin several rules. The name must be exactly "notification". The type is compared
    // ignoring case, and it decides when present: "idle_prompt" gives false even when the message
    // asks for permission, while "permission_prompt" and "agent_needs_input" give true even with
    // no message. Without a type the message decides, also ignoring case, and a missing or empty
    // message gives false.
    const Case cases[] = {
        {"notification", u"Claude needs your permission to use Bash"_qs, std::nullopt, true},
        {"notification", u"Waiting for your input"_qs, std::nullopt, true},
        {"notification", u"WAITING FOR INPUT"_qs, std::nullopt, true},
        {"Notification", u"Claude needs your permission to use Bash"_qs, std::nullopt, false},
        {"notification", u"Claude needs your permission"_qs, u"idle_prompt"_qs, false},
        {"notification", u"Claude needs your permission"_qs, u"IDLE_Prompt"_qs, false},
        {"notification", u"Claude needs your permission"_qs, u"permission_prompt"_qs, true},
        {"notification", u"Auto mode can't check actions in this session and needs your choice"_qs,
         u"agent_needs_input"_qs, true},
        {"notification", std::nullopt, u"Agent_Needs_Input"_qs, true},
        {"Notification", u"needs your choice"_qs, u"agent_needs_input"_qs, false},
        {"notification", std::nullopt, std::nullopt, false},
        {"notification", u""_qs, std::nullopt, false},
        {"notification", u"Task finished"_qs, std::nullopt, false},
        {"notification", u"unconfirmed change"_qs, std::nullopt, true},
        {"notification", u"disapproved"_qs, std::nullopt, true},
        {"notification", u"Build is BLOCKED"_qs, std::nullopt, true},
        {"stop", u"needs attention"_qs, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Several rows share a message, so the trace narrows a failure to a message, not to a
        // single row.
        SCOPED_TRACE(c.message.value_or(u"<none>"_qs).toStdString());
        EXPECT_EQ(notification(QString::fromLatin1(c.name), c.message, c.type).needsUserAttention(), c.expected);
    }
}

TEST(Vocabularies, TextsRoundTripAndNearMissesFail)
{
    for (SessionKind kind : allSessionKinds())
        EXPECT_EQ(sessionKindFromText(sessionKindText(kind)), kind);
    for (SessionState state : allSessionStates())
        EXPECT_EQ(sessionStateFromText(sessionStateText(state)), state);
    // unknown is included, so it also has a text form that parses back to itself.
    for (auto status : {PullRequestStatus::open, PullRequestStatus::draft, PullRequestStatus::closed,
                        PullRequestStatus::merged, PullRequestStatus::unknown})
        EXPECT_EQ(pullRequestStatusFromText(pullRequestStatusText(status)), status);

    EXPECT_EQ(sessionKindText(SessionKind::claudeCode), u"claude_code");
    EXPECT_EQ(sessionKindText(SessionKind::codexCLI), u"codex_cli");
    EXPECT_EQ(sessionKindDisplayTitle(SessionKind::claudeCode), u"Claude Code");
    EXPECT_EQ(sessionKindDisplayTitle(SessionKind::codexCLI), u"Codex CLI");
    EXPECT_EQ(sessionKindDisplayTitle(SessionKind::terminal), u"Terminal");
    EXPECT_EQ(sessionStateText(SessionState::waitingForUser), u"waiting_for_user");
    EXPECT_EQ(sessionStateText(SessionState::runningCommand), u"running_command");
    // Parsing is exact. Other case, a dash, a trailing space, the empty string and a display title
    // like "Terminal" must all fail for all three vocabularies.
    for (const char* text : {"Claude_Code", "claude-code", "claude_code ", "", "Terminal", "RUNNING", "Open"}) {
        EXPECT_FALSE(sessionKindFromText(QString::fromLatin1(text))) << text;
        EXPECT_FALSE(sessionStateFromText(QString::fromLatin1(text))) << text;
        EXPECT_FALSE(pullRequestStatusFromText(QString::fromLatin1(text))) << text;
    }
    // Three kinds; the first and last states pin the order that allSessionStates() returns.
    EXPECT_EQ(allSessionKinds().size(), 3);
    EXPECT_EQ(allSessionStates().first(), SessionState::starting);
    EXPECT_EQ(allSessionStates().last(), SessionState::error);
}

TEST(Records, EqualityCoversEveryField)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_EQ(WorkspaceKind::mainCheckout(), WorkspaceKind::mainCheckout());
    EXPECT_EQ(WorkspaceKind::task(a), WorkspaceKind::task(a));
    EXPECT_NE(WorkspaceKind::task(a), WorkspaceKind::task(b));
    EXPECT_NE(WorkspaceKind::task(a), WorkspaceKind::mainCheckout());

    WorkspaceRecord workspace{a, b, WorkspaceKind::mainCheckout(), QUrl(u"file:///tmp/repo"_qs)};
    WorkspaceRecord slashed = workspace;
    // A trailing slash alone makes the records differ, so paths compare as URLs with no
    // normalising.
    slashed.path = QUrl(u"file:///tmp/repo/"_qs);
    EXPECT_NE(workspace, slashed);
    EXPECT_EQ(workspace, WorkspaceRecord(workspace));

    SessionRecord session;
    session.id = a;
    // The creation time has a 123 ms fraction, and moving it by 1 ms must break equality, so times
    // compare to the millisecond.
    session.createdAt = QDateTime::fromMSecsSinceEpoch(1'000'000'000'123, Qt::UTC);
    SessionRecord running = session;
    running.state = SessionState::running;
    EXPECT_NE(session, running);
    SessionRecord later = session;
    later.createdAt = later.createdAt.addMSecs(1);
    EXPECT_NE(session, later);
    SessionRecord withAgent = session;
    // Setting the agent session id to an empty string must differ from the default, so the default
    // is not an empty string.
    withAgent.agentSessionId = u""_qs;
    EXPECT_NE(session, withAgent);

    HookEvent event = notification(u"stop"_qs, std::nullopt, std::nullopt);
    HookEvent copy = event;
    EXPECT_EQ(event, copy);
    // Equal events must hash alike, which QSet and QHash need to find them.
    EXPECT_EQ(qHash(event), qHash(copy));
    copy.id = QUuid::createUuid();
    EXPECT_NE(event, copy);

    // The duplicate session collapses, leaving session and running: 2 entries.
    QSet<SessionRecord> sessions{session, running, session};
    EXPECT_EQ(sessions.size(), 2);
}

TEST(Snapshots, EmptyValues)
{
    const GitSnapshot& git = GitSnapshot::empty();
    EXPECT_TRUE(git.repoRoot.isEmpty() && git.branch.isEmpty() && git.diff.isEmpty());
    EXPECT_EQ(git.dirtyFileCount, 0);
    EXPECT_FALSE(git.lastUpdated || git.error);
    // Same address on both calls: empty() hands out one shared object rather than building a new
    // one.
    EXPECT_EQ(&git, &GitSnapshot::empty());

    const PullRequestSnapshot& pr = PullRequestSnapshot::empty();
    EXPECT_FALSE(pr.number || pr.title || pr.url || pr.status || pr.lastUpdated || pr.error);
    EXPECT_EQ(pr.changedFiles + pr.additions + pr.deletions, 0);
    PullRequestSnapshot changed = pr;
    // Changing the error alone breaks equality with the empty snapshot.
    changed.error = u"x"_qs;
    EXPECT_NE(changed, pr);
}

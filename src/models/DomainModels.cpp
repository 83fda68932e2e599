/*
 * Converts the session and pull-request enums to their stored text and back, decides whether a
 * hook event asks for the user, and hashes the records field by field. caseText and caseFromText
 * walk the same table in opposite directions, so each name is defined once per enum. The all*
 * lists and display titles are written out separately and have to follow the enums by hand.
 */
#include "models/DomainModels.h"

#include <array>

namespace kestrum {

namespace {

// Exact, case-sensitive match: an unknown or differently cased text such as "Running" gives
// nullopt, which every caller has to handle.
template <typename Enum, size_t N>
std::optional<Enum> caseFromText(const std::array<std::pair<Enum, const char16_t*>, N>& table,
                                 QStringView text)
{
    for (const auto& [value, name] : table) {
        if (text == QStringView(name))
            return value;
    }
    return std::nullopt;
}

// The empty result is only reached for a value absent from the table; the three tables here list
// every enumerator of their enum.
template <typename Enum, size_t N>
QString caseText(const std::array<std::pair<Enum, const char16_t*>, N>& table, Enum value)
{
    for (const auto& [candidate, name] : table) {
        if (candidate == value)
            return QString::fromUtf16(name);
    }
    return {};
}

// Each text serves both directions, so changing one here means a text produced before the change
// no longer maps back to its case.
constexpr std::array<std::pair<SessionKind, const char16_t*>, 3> sessionKinds{{
    {SessionKind::claudeCode, u"claude_code"},
    {SessionKind::codexCLI, u"codex_cli"},
    {SessionKind::terminal, u"terminal"},
}};

constexpr std::array<std::pair<SessionState, const char16_t*>, 6> sessionStates{{
    {SessionState::starting, u"starting"},
    {SessionState::running, u"running"},
    {SessionState::waitingForUser, u"waiting_for_user"},
    {SessionState::runningCommand, u"running_command"},
    {SessionState::stopped, u"stopped"},
    {SessionState::error, u"error"},
}};

constexpr std::array<std::pair<PullRequestStatus, const char16_t*>, 5> pullRequestStatuses{{
    {PullRequestStatus::open, u"open"},
    {PullRequestStatus::draft, u"draft"},
    {PullRequestStatus::closed, u"closed"},
    {PullRequestStatus::merged, u"merged"},
    {PullRequestStatus::unknown, u"unknown"},
}};

// Checked in this order; the first hit answers.
constexpr std::array<const char16_t*, 13> attentionPhrases{
    u"waiting for input", u"waiting for your input", u"needs attention", u"needs input",
    u"needs your input",  u"requires input",         u"requires your input", u"permission",
    u"approval",          u"approve",                u"confirm",            u"continue",
    u"blocked",
};

// An absent value hashes as qHash(0, seed), while a present one mixes in a leading 1 before the
// value, so the two feed different inputs. Callers chain fields by passing each result on as the
// next seed.
template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, 1, *value) : ::qHash(0, seed);
}

} // namespace

QString sessionKindText(SessionKind kind) { return caseText(sessionKinds, kind); }
std::optional<SessionKind> sessionKindFromText(QStringView text) { return caseFromText(sessionKinds, text); }

// terminal breaks out of the switch, so the return after it is the terminal title and also the
// answer for any value outside the enum.
QString sessionKindDisplayTitle(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claudeCode:
        return QStringLiteral("Claude Code");
    case SessionKind::codexCLI:
        return QStringLiteral("Codex CLI");
    case SessionKind::terminal:
        break;
    }
    return QStringLiteral("Terminal");
}

// Function-local static, built once on first use (thread-safe under C++11) and returned by
// reference, so every caller shares one list.
const QList<SessionKind>& allSessionKinds()
{
    static const QList<SessionKind> all{SessionKind::claudeCode, SessionKind::codexCLI, SessionKind::terminal};
    return all;
}

QString sessionStateText(SessionState state) { return caseText(sessionStates, state); }
std::optional<SessionState> sessionStateFromText(QStringView text) { return caseFromText(sessionStates, text); }

const QList<SessionState>& allSessionStates()
{
    static const QList<SessionState> all{SessionState::starting,       SessionState::running,
                                         SessionState::waitingForUser, SessionState::runningCommand,
                                         SessionState::stopped,        SessionState::error};
    return all;
}

QString pullRequestStatusText(PullRequestStatus status) { return caseText(pullRequestStatuses, status); }

std::optional<PullRequestStatus> pullRequestStatusFromText(QStringView text)
{
    return caseFromText(pullRequestStatuses, text);
}

// The name must be exactly "notification", while type and message are compared in lower case. An
// idle_prompt type rules out attention whatever the message says. Otherwise any listed phrase
// counts as a substring: "Tool needs Permission" matches "permission".
bool HookEvent::needsUserAttention() const
{
    if (name != u"notification")
        return false;
    if (notificationType) {
        const QString type = notificationType->toLower();
        if (type == u"idle_prompt")
            return false;
        // "… needs your choice" matches none of the phrases, yet the agent has stopped to ask.
        if (type == u"agent_needs_input")
            return true;
    }
    if (!notificationMessage)
        return false;
    const QString message = notificationMessage->toLower();
    for (const char16_t* phrase : attentionPhrases) {
        if (message.contains(QStringView(phrase)))
            return true;
    }
    return false;
}

// One shared default-built instance, so callers can hand out or compare against a reference
// without building a snapshot each time.
const GitSnapshot& GitSnapshot::empty()
{
    static const GitSnapshot value{};
    return value;
}

const PullRequestSnapshot& PullRequestSnapshot::empty()
{
    static const PullRequestSnapshot value{};
    return value;
}

// A main checkout hashes like an absent optional and a task workspace by its task id, matching the
// equality, which compares only that id.
size_t qHash(const WorkspaceKind& kind, size_t seed) noexcept
{
    return hashOptional(kind.taskId(), seed);
}

size_t qHash(const RepositoryRecord& r, size_t seed) noexcept
{
    // bools go in as int. The argument order fixes the hash, so reordering changes every value.
    return qHashMulti(seed, r.id, r.name, r.mainWorkspaceId, r.taskIds, int(r.isCollapsed));
}

size_t qHash(const TaskRecord& r, size_t seed) noexcept
{
    return qHashMulti(seed, r.id, r.repositoryId, r.name, r.branch, r.workspaceId);
}

size_t qHash(const WorkspaceRecord& r, size_t seed) noexcept
{
    return qHashMulti(seed, r.id, r.repositoryId, r.kind, r.path);
}

size_t qHash(const ObservedRepositoryRecord& r, size_t seed) noexcept
{
    return qHashMulti(seed, r.id, r.workspaceId, r.root, r.lastObservedAt, int(r.isHidden));
}

size_t qHash(const SessionRecord& r, size_t seed) noexcept
{
    // state is hashed as well, so records that differ only in live state hash apart.
    size_t h = qHashMulti(seed, r.id, r.workspaceId, int(r.kind), int(r.state), r.title, r.createdAt,
                          int(r.claudeMouseReportingEnabled));
    h = hashOptional(r.agentSessionId, h);
    h = hashOptional(r.agentWorkingDirectory, h);
    return hashOptional(r.agentTranscriptPath, h);
}

size_t qHash(const HookEvent& e, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, e.id, e.name, e.timestamp, int(e.hasRunningBackgroundTask), e.rawJson);
    h = hashOptional(e.appSessionId, h);
    h = hashOptional(e.sessionId, h);
    h = hashOptional(e.cwd, h);
    h = hashOptional(e.transcriptPath, h);
    h = hashOptional(e.toolName, h);
    h = hashOptional(e.command, h);
    h = hashOptional(e.notificationMessage, h);
    return hashOptional(e.notificationType, h);
}

} // namespace kestrum

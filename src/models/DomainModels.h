/*
 * Declares the vocabularies of session kind, session state and pull-request status with their text
 * conversions, the records of repositories, tasks, workspaces, observed repositories and sessions,
 * the parsed hook event, and the snapshots of the git and pull-request readers. Records point at
 * each other by QUuid rather than by pointer: a task names its repository and workspace, and a
 * repository lists its task ids and its main workspace id. The qHash overloads at the end let
 * these records serve as keys in Qt hash containers.
 */
#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

// The persisted records, their vocabularies and the snapshots of the git and pull-request readers.
// Plain values: copying copies every field; equality covers every stored field.
namespace kestrum {

enum class SessionKind { claudeCode, codexCLI, terminal };
enum class SessionState { starting, running, waitingForUser, runningCommand, stopped, error };
enum class PullRequestStatus { open, draft, closed, merged, unknown };
enum class ObservedRepositoryRole { primary, observed };

QString sessionKindText(SessionKind kind);
// "Claude Code", "Codex CLI", "Terminal": the name the user sees for a kind.
QString sessionKindDisplayTitle(SessionKind kind);
std::optional<SessionKind> sessionKindFromText(QStringView text);
// The list follows declaration order, so iterating callers always see the same sequence.
const QList<SessionKind>& allSessionKinds();

QString sessionStateText(SessionState state);
std::optional<SessionState> sessionStateFromText(QStringView text);
const QList<SessionState>& allSessionStates();

QString pullRequestStatusText(PullRequestStatus status);
std::optional<PullRequestStatus> pullRequestStatusFromText(QStringView text);

// The repository's own checkout, or the managed worktree of one task.
class WorkspaceKind {
public:
    // The constructors are private, so these two factories are the only way to make a kind; the
    // main checkout is the kind with no task id.
    static WorkspaceKind mainCheckout() { return WorkspaceKind(); }
    static WorkspaceKind task(const QUuid& taskId) { return WorkspaceKind(taskId); }

    bool isMainCheckout() const { return !m_taskId; }
    bool isTask() const { return m_taskId.has_value(); }
    // The task id of a task workspace; absent for the main checkout.
    std::optional<QUuid> taskId() const { return m_taskId; }

    // Two task kinds are equal only with the same id, and every main checkout equals every other.
    bool operator==(const WorkspaceKind&) const = default;

private:
    WorkspaceKind() = default;
    explicit WorkspaceKind(const QUuid& taskId) : m_taskId(taskId) {}
    std::optional<QUuid> m_taskId;
};

struct RepositoryRecord {
    QUuid id;
    QString name;
    QUuid mainWorkspaceId;
    // The list order is part of both equality and the hash, so the same ids in a different order
    // make a different record.
    QList<QUuid> taskIds;
    bool isCollapsed = false;

    bool operator==(const RepositoryRecord&) const = default;
};

struct TaskRecord {
    QUuid id;
    QUuid repositoryId;
    QString name;
    QString branch;
    QUuid workspaceId;

    bool operator==(const TaskRecord&) const = default;
};

struct WorkspaceRecord {
    QUuid id;
    QUuid repositoryId;
    // A default-built record therefore describes a main checkout; a task workspace has to set kind
    // itself.
    WorkspaceKind kind = WorkspaceKind::mainCheckout();
    QUrl path;

    bool operator==(const WorkspaceRecord&) const = default;
};

struct ObservedRepositoryRecord {
    QUuid id;
    QUuid workspaceId;
    QUrl root;
    QDateTime lastObservedAt;
    bool isHidden = false;

    bool operator==(const ObservedRepositoryRecord&) const = default;
};

struct SessionRecord {
    QUuid id;
    QUuid workspaceId;
    SessionKind kind = SessionKind::terminal;
    SessionState state = SessionState::starting; // live only, never stored
    QString title;
    QDateTime createdAt;
    std::optional<QString> agentSessionId;
    std::optional<QUrl> agentWorkingDirectory;
    std::optional<QUrl> agentTranscriptPath;
    bool claudeMouseReportingEnabled = false;

    // Defaulted equality compares state too, so a record read back can differ from the live one by
    // state alone.
    bool operator==(const SessionRecord&) const = default;
};

struct HookEvent {
    QUuid id;
    QString name;
    QDateTime timestamp;
    std::optional<QUuid> appSessionId;
    std::optional<QString> sessionId;
    std::optional<QUrl> cwd;
    std::optional<QUrl> transcriptPath;
    std::optional<QString> toolName;
    std::optional<QString> command;
    std::optional<QString> notificationMessage;
    std::optional<QString> notificationType;
    bool hasRunningBackgroundTask = false;
    QString rawJson;

    // A notification whose message or type asks for the user (and that is not an idle prompt).
    bool needsUserAttention() const;

    bool operator==(const HookEvent&) const = default;
};

struct GitSnapshot {
    QString repoRoot;
    QString repositoryName;
    QString worktreeName;
    QString branch;
    qint64 dirtyFileCount = 0;
    QList<QString> changedFiles;
    QList<QString> worktrees;
    QString diff;
    std::optional<QDateTime> lastUpdated;
    std::optional<QString> error;

    // A shared all-default snapshot; comparing against it tells whether a reader has filled in
    // anything.
    static const GitSnapshot& empty();
    bool operator==(const GitSnapshot&) const = default;
};

struct PullRequestSnapshot {
    std::optional<qint64> number;
    std::optional<QString> title;
    std::optional<QUrl> url;
    std::optional<PullRequestStatus> status;
    qint64 changedFiles = 0;
    qint64 additions = 0;
    qint64 deletions = 0;
    std::optional<QDateTime> lastUpdated;
    std::optional<QString> error;

    static const PullRequestSnapshot& empty();
    bool operator==(const PullRequestSnapshot&) const = default;
};

struct TaskCreationOptions {
    QList<QString> baseBranches;
    QString defaultBaseBranch;
    QString defaultBranchPrefix;

    bool operator==(const TaskCreationOptions&) const = default;
};

// seed defaults to 0 so plain qHash(value) calls work. Each overload lists its fields by hand
// while equality is defaulted, so a field added to a struct joins == at once but has to be added
// to its qHash too.
size_t qHash(const WorkspaceKind& kind, size_t seed = 0) noexcept;
size_t qHash(const RepositoryRecord& record, size_t seed = 0) noexcept;
size_t qHash(const TaskRecord& record, size_t seed = 0) noexcept;
size_t qHash(const WorkspaceRecord& record, size_t seed = 0) noexcept;
size_t qHash(const ObservedRepositoryRecord& record, size_t seed = 0) noexcept;
size_t qHash(const SessionRecord& record, size_t seed = 0) noexcept;
size_t qHash(const HookEvent& event, size_t seed = 0) noexcept;

} // namespace kestrum

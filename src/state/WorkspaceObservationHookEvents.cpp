/*
 * Routes each agent hook event to a session, updates that session's state, and then acts for the
 * session's workspace: it looks for other repositories that the event's shell commands touch, and
 * it asks for git and pull-request refreshes when the event rules call for them. Discovery runs in
 * two stages. Candidate folders are claimed in the git monitor's reading queue on the calling
 * thread and resolved to repository roots on a worker. The completion callback then releases the
 * claims and adds the roots, but only if both the workspace and this object still exist.
 */
#include "state/WorkspaceObservation.h"

#include "platform/FileUrl.h"
#include "platform/Logging.h"
#include "platform/MainThread.h"
#include "services/git/CommandPathExtractor.h"
#include "services/git/GitRepositoryResolver.h"
#include "state/GitMonitor.h"
#include "state/HookEventRules.h"
#include "state/StateContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

namespace kestrum {

namespace {

// Returns the session state an event implies, or nullopt to leave both the state and the
// last-activity time alone. For example, "pre-tool-use" on a terminal session gives nullopt, while
// on any other kind it gives runningCommand. A "stop" that arrives while a background task still
// runs keeps runningCommand.
std::optional<SessionState> stateAfterEvent(const HookEvent& event, SessionKind kind)
{
    const QString& name = event.name;
    if (name == u"notification")
        return event.needsUserAttention() ? std::optional(SessionState::waitingForUser) : std::nullopt;
    if (name == u"session-start" || name == u"user-prompt-submit")
        return SessionState::running;
    if (name == u"permission-request")
        return SessionState::waitingForUser;
    if (name == u"pre-tool-use")
        return kind == SessionKind::terminal ? std::nullopt : std::optional(SessionState::runningCommand);
    if (HookEventRules::isPostToolUse(name) || name == u"stop")
        return event.hasRunningBackgroundTask ? SessionState::runningCommand : SessionState::running;
    return std::nullopt;
}

} // namespace

// The target is looked up in a fixed order: the application session id, then the first session
// whose agentSessionId matches, then the selected session. An id that matches nothing falls
// through to the next step, so an event naming an unknown session lands on the selected one.
void WorkspaceObservation::record(const HookEvent& event)
{
    qCInfo(lcHooks, "Started processing hook event: %s", qUtf8Printable(event.name));
    SessionRuntime* target = nullptr;
    if (event.appSessionId)
        target = m_context.records().session(*event.appSessionId);
    if (!target && event.sessionId) {
        for (const auto& candidate : m_context.records().sessions()) {
            if (candidate->record().agentSessionId == event.sessionId) {
                target = candidate.get();
                break;
            }
        }
    }
    if (!target)
        target = m_context.records().selectedSession();
    if (!target) {
        qCCritical(lcHooks, "Dropped hook event without target session: %s", qUtf8Printable(event.name));
        qCInfo(lcHooks, "Finished processing hook event: %s", qUtf8Printable(event.name));
        return;
    }

    // Only recordEvent's result decides whether state is persisted here; the state and activity
    // time set just below do not trigger persistState on their own.
    const bool recordChanged = target->recordEvent(event);
    if (const std::optional<SessionState> state = stateAfterEvent(event, target->record().kind)) {
        target->setState(*state);
        target->setLastActivityAt(event.timestamp);
    }
    if (recordChanged)
        m_context.persistState();
    // The session must belong to a workspace here, because the pointer is dereferenced directly.
    WorkspaceRuntime& workspace = *target->workspace();
    discoverObservedRepositories(event, workspace);
    // A pull-request refresh is only considered when a git refresh is already due for the event.
    if (HookEventRules::shouldRefreshGitAfterEvent(event)) {
        refreshRepositories(workspace);
        if (HookEventRules::shouldRefreshPullRequestsAfterEvent(event))
            refreshPullRequests(workspace);
    }
    qCInfo(lcHooks, "Finished processing hook event: %s", qUtf8Printable(event.name));
}

// The event's cwd comes first, followed by any paths extracted from the command. Those paths are
// resolved against the cwd, or against the workspace folder when there is no cwd. The list may
// hold duplicates; the caller removes them by folder.
QList<QUrl> WorkspaceObservation::observedRepositoryCandidates(const HookEvent& event, const WorkspaceRuntime& workspace) const
{
    QList<QUrl> candidates;
    const QUrl base = event.cwd ? *event.cwd : workspace.record().path;
    if (event.cwd)
        candidates.append(*event.cwd);
    if (event.command)
        candidates.append(CommandPathExtractor::candidateUrls(*event.command, base));
    return candidates;
}

void WorkspaceObservation::discoverObservedRepositories(const HookEvent& event, WorkspaceRuntime& workspace)
{
    if (event.name != u"pre-tool-use" && !HookEventRules::isPostToolUse(event.name))
        return;
    // An event without a tool name passes this check; only a named tool other than Bash is
    // skipped.
    if (event.toolName && *event.toolName != u"Bash")
        return;
    const QList<QUrl> candidates = observedRepositoryCandidates(event, workspace);
    if (candidates.isEmpty())
        return;

    // An empty repoRoot means the last git snapshot found no repository for the workspace.
    const QString ownRootText = workspace.git().repoRoot;
    const QUrl workspaceFolder = workspace.record().path;
    GitReadingQueue& readings = m_gitMonitor->readings();
    // A workspace whose own git does not answer gives no way to tell its repository from others.
    if (ownRootText.isEmpty() && readings.isBackingOff(urlPath(workspaceFolder)))
        return;
    // One reading per folder at a time, none while one backs off: a stream of events naming a hung
    // folder does not pile up readings of it.
    QStringList claimed;
    QList<QUrl> claimedCandidates;
    // claimed and claimedCandidates grow together and stay index-aligned, so the completion can
    // release each folder by index. A folder already in the list, or one the queue refuses (busy
    // or backing off), is skipped.
    for (const QUrl& candidate : candidates) {
        const QString folder = urlPath(candidate);
        if (claimed.contains(folder) || !readings.claim(folder))
            continue;
        claimed.append(folder);
        claimedCandidates.append(candidate);
    }
    if (claimed.isEmpty())
        return;

    // This is shared by the worker and the completion. timedOut is indexed like claimed, which is
    // why it is sized to claimed before the work starts.
    struct Outcome {
        QList<QUrl> roots;
        QList<bool> timedOut;
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->timedOut.fill(false, claimed.size());
    const QDateTime observedAt = event.timestamp;
    // The completion holds the workspace only weakly, so a workspace removed in the meantime is
    // not kept alive; it is locked and checked later.
    const std::weak_ptr<WorkspaceRuntime> weakWorkspace =
        m_context.records().sharedWorkspace(workspace.id());
    QPointer<WorkspaceObservation> self(this);
    QPointer<GitReadingQueue> weakReadings(&readings);

    m_gitMonitor->workers().start(
        [outcome, claimedCandidates, ownRootText, workspaceFolder] {
            std::optional<QUrl> ownRoot;
            if (!ownRootText.isEmpty())
                ownRoot = normalizedFileUrl(fileUrl(ownRootText, true));
            else
                ownRoot = GitRepositoryResolver::repositoryRootIfPresent(workspaceFolder);
            QSet<QString> taken;
            for (qsizetype i = 0; i < claimedCandidates.size(); ++i) {
                const std::optional<QUrl> folder =
                    GitRepositoryResolver::existingDirectory(claimedCandidates[i]);
                if (!folder)
                    continue;
                QUrl root;
                try {
                    root = GitRepositoryResolver::repositoryRoot(*folder);
                } catch (const GitRepositoryResolverError& error) {
                    // Only a git that did not answer fails otherwise than "not a repository".
                    outcome->timedOut[i] = error.kind() == GitRepositoryResolverError::Kind::gitFailed;
                    continue;
                } catch (...) {
                    continue;
                }
                if (ownRoot && root == *ownRoot)
                    continue;
                const QString path = urlPath(root);
                // Two folders in the same repository give the same root; taken keeps only the
                // first of them.
                if (taken.contains(path))
                    continue;
                taken.insert(path);
                outcome->roots.append(root);
            }
        },
        [self, weakReadings, weakWorkspace, claimed, outcome, observedAt] {
            // Claims are released before the liveness check, so they come back even when the
            // workspace or this object is gone. The timedOut flag passed with each one tells the
            // queue whether that folder should back off.
            if (weakReadings) {
                for (qsizetype i = 0; i < claimed.size(); ++i)
                    weakReadings->release(claimed[i], outcome->timedOut[i]);
            }
            const std::shared_ptr<WorkspaceRuntime> keptWorkspace = weakWorkspace.lock();
            if (!self || !keptWorkspace)
                return;
            for (const QUrl& root : std::as_const(outcome->roots)) {
                // This check must happen before addObservedRepository, because that call also
                // returns an existing entry after updating its lastObservedAt. Only roots that are
                // new get announced and saved.
                const bool existed = keptWorkspace->observedRepository(root) != nullptr;
                ObservedRepositoryRuntime* repository =
                    keptWorkspace->addObservedRepository(root, observedAt);
                // A hidden repository is recorded again, but no monitoring is started for it.
                if (!repository->record().isHidden)
                    self->startMonitoringIfNeeded(*repository);
                if (!existed)
                    self->saveObservedChange();
            }
        });
}

} // namespace kestrum

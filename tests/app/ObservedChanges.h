#pragma once

#include "support/SessionTestRig.h"
#include "support/TempGitRepository.h"

#include "platform/FileUrl.h"
#include "state/GitMonitor.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/WorkspaceRuntime.h"

namespace kestrum {

// Uncommitted changes in the rig's main checkout and in one repository its agents touched (a linked
// worktree, named apart from its repository), read by git, so that the Overview lists the observed
// repository with all it offers ("View changes", copies of its worktree, branch and folder) and the
// Changes tab shows two sections.
inline void makeObservedChanges(SessionTestRig& rig) {
    WorkspaceRuntime& workspace = rig.workspace();
    const auto change = [](const QString& root) {
        TempGitRepository::at(root).writeFile(QStringLiteral("README.md"), "changed\n");
    };
    change(urlPath(workspace.record().path));
    workspace.setGit(GitMonitor::readSnapshot(urlPath(workspace.record().path)));
    const TempGitRepository repository = rig.harness.makeRepository(QStringLiteral("observed/beta"));
    const QString observedRoot = repository.path() + QStringLiteral("-feature");
    repository.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
                    QStringLiteral("-b"), QStringLiteral("feature"), observedRoot});
    change(observedRoot);
    ObservedRepositoryRuntime* observed =
        workspace.addObservedRepository(fileUrl(observedRoot, true), QDateTime::currentDateTimeUtc());
    observed->setGit(GitMonitor::readSnapshot(observedRoot));
}

} // namespace kestrum

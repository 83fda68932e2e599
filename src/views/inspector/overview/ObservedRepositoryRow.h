#pragma once

#include "views/kit/AccessibleItem.h"
#include "views/kit/RepositoryGitGroup.h"

#include <QWidget>

namespace kestrum {

class AppState;
class BranchLine;
class CardSeparator;
class CopyableInlineValue;
class ElidedLabel;
class PlainButton;
class PlainLabel;
class PullRequestRow;
class RepositoryActionsMenu;
class SymbolGlyph;

// One repository of the observed repositories card: its name, role and actions; its worktree when
// that differs from the repository; branch, changed-file count and the way to its changes; its pull
// request; its folder; and the error of its last git reading. A hairline follows unless it is the
// card's last row. Assistive technology hears it as a group named by the repository, so that its
// buttons, named alike on every row, say which repository they act on.
class ObservedRepositoryRow : public QWidget, public AccessibleItem {
    Q_OBJECT
public:
    explicit ObservedRepositoryRow(AppState& state, QWidget* parent = nullptr);

    const RepositoryGitGroup& group() const { return m_group; }
    void setGroup(const RepositoryGitGroup& group, bool showWorktreeName);
    void setSeparatorBelow(bool shown);

    // "Primary" or "Observed".
    static QString roleBadge(ObservedRepositoryRole role);
    static QString branchText(const GitSnapshot& git);

    QString displayName() const;
    // The name as drawn at the current width.
    QString shownName() const;
    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    const SymbolGlyph& roleSymbol() const { return *m_roleSymbol; }
    QString badgeText() const { return roleBadge(m_group.role); }
    CopyableInlineValue& worktreeLine() const { return *m_worktree; }
    // The branch line: the branch's value, the count and "View changes".
    BranchLine& branchRow() const { return *m_branch; }
    CopyableInlineValue& branchLine() const;
    PlainLabel& changedLabel() const;
    CopyableInlineValue& folderLine() const { return *m_folder; }
    PlainLabel& errorLine() const { return *m_error; }
    bool hasSeparatorBelow() const;
    RepositoryActionsMenu& actionsMenu() const { return *m_actions; }
    PlainButton& viewChangesButton() const;
    PullRequestRow& pullRequestRow() const { return *m_pullRequest; }

    // Whether the role badge is drawn: not in a card too narrow for a readable name beside it.
    bool showsBadge() const;

Q_SIGNALS:
    void showChangesRequested(const QString& groupId);
    void hideRequested();
    void stopObservingRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Badge;

    void fitTitleLine();

    RepositoryGitGroup m_group;
    SymbolGlyph* m_roleSymbol;
    ElidedLabel* m_name;
    RepositoryActionsMenu* m_actions;
    Badge* m_badge;
    CopyableInlineValue* m_worktree;
    BranchLine* m_branch;
    PullRequestRow* m_pullRequest;
    CopyableInlineValue* m_folder;
    PlainLabel* m_error;
    CardSeparator* m_separator;
};

} // namespace kestrum

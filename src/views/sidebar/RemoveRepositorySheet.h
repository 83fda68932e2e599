#pragma once

#include "models/DomainModels.h"
#include "views/sidebar/RepositorySheet.h"

#include <QUuid>

#include <optional>

class QCheckBox;
class QPushButton;

namespace kestrum {

class ElidedLabel;
class PlainLabel;
class ProminentButton;
class WindowRefresh;

// The sheet that unregisters a repository: what the removal does, the active sessions it ends, the
// choice to delete the managed task worktrees and why the removal is impossible now. It hands the
// request to the state and closes at once. Return removes nothing.
class RemoveRepositorySheet : public RepositorySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;

    // "1 active session will be terminated.", "3 active sessions will be terminated."
    static QString activeSessionWarning(qsizetype count);
    static QString removalSummary(const QString& repositoryName, bool removeManagedWorktrees);

    RemoveRepositorySheet(AppState& state, WindowRefresh& refresh, const QUuid& repositoryId,
                          QWidget* parent = nullptr);

    const std::optional<QString>& blockReason() const { return m_blockReason; }
    // Sends the request with the choice and the sessions as they are now, and closes.
    void remove();

    QCheckBox* deleteWorktreesBox() const { return m_deleteWorktrees; }
    PlainLabel* warningLabel() const { return m_warning; }
    PlainLabel* summaryLabel() const { return m_summary; }
    PlainLabel* reasonLabel() const { return m_reason; }
    QPushButton* cancelButton() const { return m_cancel; }
    ProminentButton* removeButton() const { return m_remove; }

protected:
    void showRepository() override;

private:
    std::optional<QString> m_blockReason;

    ElidedLabel* m_name;
    QWidget* m_warningRow;
    PlainLabel* m_warning;
    QCheckBox* m_deleteWorktrees;
    PlainLabel* m_summary;
    PlainLabel* m_reason;
    QPushButton* m_cancel;
    ProminentButton* m_remove;
};

} // namespace kestrum

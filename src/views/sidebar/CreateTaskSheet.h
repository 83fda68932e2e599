#pragma once

#include "models/DomainModels.h"
#include "views/sidebar/RepositorySheet.h"

#include <QStringList>
#include <QUuid>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kestrum {

class ElidedLabel;
class PlainLabel;
class ProminentButton;
class WindowRefresh;

// The sheet that starts a task: a name, a base branch and a branch prefix, with the branch name
// they make. It hands the request to the state and closes at once; the state reports a failure in
// the status line. A new sheet is made for every opening and loads its choices once.
class CreateTaskSheet : public RepositorySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;

    // The picker's entries: the loaded branches (or the selection alone), the selection first when
    // they lack it, so the selection is always one of them.
    static QStringList availableBaseBranches(const QStringList& baseBranches,
                                             const QString& selectedBaseBranch);
    // prefix/slug as the worktree service will make them, or "Branch preview" when either is invalid.
    static QString branchPreview(const QString& taskName, const QString& branchPrefix);
    // A name and a base branch that are not blank, and a valid prefix; the slug plays no part.
    static bool canCreate(const QString& taskName, const QString& selectedBaseBranch,
                          const QString& branchPrefix);

    CreateTaskSheet(AppState& state, WindowRefresh& refresh, const QUuid& repositoryId,
                    QWidget* parent = nullptr);

    bool didLoadOptions() const { return m_didLoadOptions; }
    const QString& selectedBaseBranch() const { return m_selectedBaseBranch; }
    bool canCreate() const;
    // Sends the request when it may be sent, and closes.
    void create();

    QLineEdit* taskNameField() const { return m_taskName; }
    QComboBox* baseBranchPicker() const { return m_picker; }
    QLineEdit* branchPrefixField() const { return m_prefix; }
    QWidget* optionsGroup() const { return m_options; }
    ElidedLabel* previewLabel() const { return m_preview; }
    QPushButton* cancelButton() const { return m_cancel; }
    ProminentButton* createButton() const { return m_create; }

protected:
    void showEvent(QShowEvent* event) override;
    void showRepository() override;

private:
    void applyOptions(const TaskCreationOptions& options);
    void updateDerived();
    void syncBranchItems();

    QStringList m_baseBranches;
    QString m_selectedBaseBranch = QStringLiteral("main");
    bool m_didLoadOptions = false;
    bool m_optionsRequested = false;
    QStringList m_shownBranches;

    PlainLabel* m_subtitle;
    QLineEdit* m_taskName;
    QWidget* m_options;
    QComboBox* m_picker;
    QLineEdit* m_prefix;
    ElidedLabel* m_preview;
    QPushButton* m_cancel;
    ProminentButton* m_create;
};

} // namespace kestrum

#pragma once

#include "views/kit/KestrumCard.h"
#include "views/kit/KeyboardSuccessor.h"
#include "views/kit/KeyedChildren.h"

#include <QPointer>
#include <QUuid>

#include <optional>

class QVBoxLayout;

namespace kestrum {

class HiddenObservedRepositoriesDisclosure;
class ObservedRepositoryRow;
class WindowRefresh;
class WorkspaceRuntime;

// The repositories of a workspace: one row per repository group, keyed by its id and in the groups'
// order, hairlines between them; then the hidden ones under a collapsed disclosure. Actions look the
// workspace and the observed repository up by id when they are chosen: a row may outlive both.
// When a row goes with the keyboard on it (hidden, no longer observed), the keyboard goes to the
// next row's actions, else the previous row's, else the "Hidden" header; from a hidden repository
// shown again, to its row's actions.
class ObservedRepositoriesCard : public KestrumCard, public KeyboardSuccessor {
    Q_OBJECT
public:
    explicit ObservedRepositoriesCard(WindowRefresh& refresh, QWidget* parent = nullptr);

    // Brings the card up to the workspace as this refresh pass sees it.
    void setWorkspace(const WorkspaceRuntime& workspace);

    QList<ObservedRepositoryRow*> rows() const { return m_shownRows; }
    // The disclosure of hidden repositories; none while nothing is hidden.
    HiddenObservedRepositoriesDisclosure* hiddenDisclosure() const;

    Successor successorFor(QWidget& lost) override;

Q_SIGNALS:
    void showChangesRequested(const QString& groupId);

private:
    void hideRepository(const ObservedRepositoryRow& row);
    void stopObservingRepository(const ObservedRepositoryRow& row);
    void unhideRepository(const QUuid& repositoryId);
    // After a pass: the actions of the row `key` if it stayed, else of its nearest neighbour in the
    // order it was shown in, else the hidden list's header.
    QWidget* successorOfRow(const QString& key, const QList<QString>& order) const;
    QWidget* successorOfUnhidden(const std::optional<QUuid>& repositoryId) const;

    WindowRefresh& m_refresh;
    QUuid m_workspaceId;
    QVBoxLayout* m_column;
    KeyedChildren<QString, ObservedRepositoryRow> m_rows;
    QList<ObservedRepositoryRow*> m_shownRows;
    // The rows' keys as shown now, and as shown before the last change of them.
    QList<QString> m_rowOrder;
    QList<QString> m_formerRowOrder;
    // The hidden repository the user asked to show again, until the next pass.
    std::optional<QUuid> m_unhidden;
    QPointer<QWidget> m_hiddenSection;
    QPointer<HiddenObservedRepositoriesDisclosure> m_hidden;
};

} // namespace kestrum

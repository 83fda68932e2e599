#pragma once

#include "views/kit/KestrumCard.h"
#include "views/kit/KeyedChildren.h"

#include <QPointer>
#include <QUuid>

class QVBoxLayout;

namespace kestrum {

class HiddenObservedRepositoriesDisclosure;
class ObservedRepositoryRow;
class WindowRefresh;
class WorkspaceRuntime;

// The repositories of a workspace: one row per repository group, keyed by its id and in the groups'
// order, hairlines between them; then the hidden ones under a collapsed disclosure. Actions look the
// workspace and the observed repository up by id when they are chosen: a row may outlive both.
class ObservedRepositoriesCard : public KestrumCard {
    Q_OBJECT
public:
    explicit ObservedRepositoriesCard(WindowRefresh& refresh, QWidget* parent = nullptr);

    // Brings the card up to the workspace as this refresh pass sees it.
    void setWorkspace(const WorkspaceRuntime& workspace);

    QList<ObservedRepositoryRow*> rows() const { return m_shownRows; }
    // The disclosure of hidden repositories; none while nothing is hidden.
    HiddenObservedRepositoriesDisclosure* hiddenDisclosure() const;

Q_SIGNALS:
    void showChangesRequested(const QString& groupId);

private:
    void hideRepository(const ObservedRepositoryRow& row);
    void stopObservingRepository(const ObservedRepositoryRow& row);
    void unhideRepository(const QUuid& repositoryId);

    WindowRefresh& m_refresh;
    QUuid m_workspaceId;
    QVBoxLayout* m_column;
    KeyedChildren<QString, ObservedRepositoryRow> m_rows;
    QList<ObservedRepositoryRow*> m_shownRows;
    QPointer<QWidget> m_hiddenSection;
    QPointer<HiddenObservedRepositoriesDisclosure> m_hidden;
};

} // namespace kestrum

#include "views/inspector/overview/ObservedRepositoriesCard.h"

#include "state/AppState.h"
#include "views/inspector/overview/CardSeparator.h"
#include "views/inspector/overview/HiddenObservedRepositoriesDisclosure.h"
#include "views/inspector/overview/ObservedRepositoryRow.h"
#include "views/kit/WindowRefresh.h"

#include <QVBoxLayout>

namespace kestrum {

namespace {

QVBoxLayout* columnOf(KestrumCard& card) {
    auto* content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    card.setContent(content);
    return column;
}

} // namespace

ObservedRepositoriesCard::ObservedRepositoriesCard(WindowRefresh& refresh, QWidget* parent)
    : KestrumCard(parent), m_refresh(refresh), m_column(columnOf(*this)), m_rows(*m_column) {}

HiddenObservedRepositoriesDisclosure* ObservedRepositoriesCard::hiddenDisclosure() const {
    return m_hidden;
}

void ObservedRepositoriesCard::setWorkspace(const WorkspaceRuntime& workspace) {
    m_workspaceId = workspace.id();
    // A state file may list one repository twice (the same id, or the same root under two ids): the
    // first shows, the rest would share its key.
    QList<RepositoryGitGroup> groups;
    QList<QString> keys;
    for (const RepositoryGitGroup& group : m_refresh.repositoryGroups(workspace)) {
        if (keys.contains(group.id))
            continue;
        keys.append(group.id);
        groups.append(group);
    }
    m_shownRows = m_rows.sync(keys, [this](const QString&) {
        auto* row = new ObservedRepositoryRow(m_refresh.state());
        connect(row, &ObservedRepositoryRow::showChangesRequested, this,
                &ObservedRepositoriesCard::showChangesRequested);
        connect(row, &ObservedRepositoryRow::hideRequested, this, [this, row] { hideRepository(*row); });
        connect(row, &ObservedRepositoryRow::stopObservingRequested, this,
                [this, row] { stopObservingRepository(*row); });
        return row;
    });

    QList<const ObservedRepositoryRuntime*> hidden;
    for (const ObservedRepositoryRuntime* repository : workspace.observedRepositories()) {
        if (repository->record().isHidden)
            hidden.append(repository);
    }

    const QCollator& collator = m_refresh.collator();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        m_shownRows[i]->setGroup(groups[i], groups[i].shouldShowWorktreeName(collator));
        // The last row by id: with nothing hidden below it, no hairline follows.
        m_shownRows[i]->setSeparatorBelow(groups[i].id != groups.last().id || !hidden.isEmpty());
    }

    if (hidden.isEmpty()) {
        // Gone with its open state: the next hidden repository shows a collapsed disclosure.
        if (m_hiddenSection) {
            m_column->removeWidget(m_hiddenSection);
            m_hiddenSection->hide();
            m_hiddenSection->deleteLater();
            m_hiddenSection = nullptr;
            m_hidden = nullptr;
        }
        return;
    }
    if (!m_hiddenSection) {
        m_hiddenSection = new QWidget;
        auto* section = new QVBoxLayout(m_hiddenSection);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(0);
        m_hidden = new HiddenObservedRepositoriesDisclosure;
        section->addWidget(m_hidden);
        connect(m_hidden, &HiddenObservedRepositoriesDisclosure::unhideRequested, this,
                &ObservedRepositoriesCard::unhideRepository);
        m_column->addWidget(m_hiddenSection);
    }
    m_hidden->setRepositories(hidden);
}

void ObservedRepositoriesCard::hideRepository(const ObservedRepositoryRow& row) {
    AppState& state = m_refresh.state();
    if (WorkspaceRuntime* workspace = state.workspace(m_workspaceId)) {
        if (ObservedRepositoryRuntime* repository = observedRepository(row.group(), *workspace))
            state.hideObservedRepository(*repository);
    }
}

void ObservedRepositoriesCard::stopObservingRepository(const ObservedRepositoryRow& row) {
    AppState& state = m_refresh.state();
    if (WorkspaceRuntime* workspace = state.workspace(m_workspaceId)) {
        if (ObservedRepositoryRuntime* repository = observedRepository(row.group(), *workspace))
            state.stopObservingRepository(*repository);
    }
}

void ObservedRepositoriesCard::unhideRepository(const QUuid& repositoryId) {
    AppState& state = m_refresh.state();
    WorkspaceRuntime* workspace = state.workspace(m_workspaceId);
    if (!workspace)
        return;
    for (ObservedRepositoryRuntime* repository : workspace->observedRepositories()) {
        if (repository->id() == repositoryId) {
            state.unhideObservedRepository(*repository);
            return;
        }
    }
}

} // namespace kestrum

/*
 * Keeps the card's column of ObservedRepositoryRow widgets in step with a workspace on each pass,
 * and appends a section with the hidden-repositories disclosure while any repository is hidden.
 * setWorkspace keeps the previous row order before the rows change, so successorFor, asked when a
 * focused widget goes, can place the keyboard by either the current or the former order. Row and
 * disclosure actions look the workspace and repository up again by the stored ids when they run
 * and pass them to AppState.
 */
#include "views/inspector/overview/ObservedRepositoriesCard.h"

#include "state/AppState.h"
#include "views/inspector/overview/CardSeparator.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/HiddenObservedRepositoriesDisclosure.h"
#include "views/inspector/overview/ObservedRepositoryRow.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/kit/WindowRefresh.h"

#include <QScopeGuard>
#include <QVBoxLayout>

#include <utility>

namespace kestrum {

namespace {

// The card receives the new content widget, which owns the returned column.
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

// m_rows is built on m_column, which the declaration order makes first.
ObservedRepositoriesCard::ObservedRepositoriesCard(WindowRefresh& refresh, QWidget* parent)
    : KestrumCard(parent), m_refresh(refresh), m_column(columnOf(*this)), m_rows(*m_column) {}

HiddenObservedRepositoriesDisclosure* ObservedRepositoriesCard::hiddenDisclosure() const {
    return m_hidden;
}

void ObservedRepositoriesCard::setWorkspace(const WorkspaceRuntime& workspace) {
    // Only the id is kept; actions find the workspace again through the state.
    m_workspaceId = workspace.id();
    // A state file may list one repository twice (the same id, or the same root under two ids): the
    // first shows, the rest would share its key.
    QList<RepositoryGitGroup> groups;
    QList<QString> keys;
    for (const RepositoryGitGroup& group : m_refresh.repositoryGroups(workspace)) {
        // The first group with an id wins and keeps its place.
        if (keys.contains(group.id))
            continue;
        keys.append(group.id);
        groups.append(group);
    }
    // Before the rows change: a row that goes with the keyboard asks where it stood.
    if (keys != m_rowOrder)
        m_formerRowOrder = std::exchange(m_rowOrder, keys);
    m_shownRows = m_rows.sync(keys, [this](const QString&) {
        auto* row = new ObservedRepositoryRow(m_refresh.state());
        connect(row, &ObservedRepositoryRow::showChangesRequested, this,
                &ObservedRepositoriesCard::showChangesRequested);
        // The row is captured by pointer; the connection ends with the row, its receiver's context
        // being this card.
        connect(row, &ObservedRepositoryRow::hideRequested, this, [this, row] { hideRepository(*row); });
        connect(row, &ObservedRepositoryRow::stopObservingRequested, this,
                [this, row] { stopObservingRepository(*row); });
        return row;
    });

    QList<const ObservedRepositoryRuntime*> hidden;
    for (const ObservedRepositoryRuntime* repository : workspace.observedRepositories()) {
        // Hidden repositories keep the workspace's order and go to the disclosure.
        if (repository->record().isHidden)
            hidden.append(repository);
    }

    const QCollator& collator = m_refresh.collator();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        m_shownRows[i]->setGroup(groups[i], groups[i].shouldShowWorktreeName(collator));
        // The last row by id: with nothing hidden below it, no hairline follows.
        m_shownRows[i]->setSeparatorBelow(groups[i].id != groups.last().id || !hidden.isEmpty());
    }

    // Asked for only by the pass that shows it again.
    const auto unhiddenSettled = qScopeGuard([this] { m_unhidden.reset(); });
    if (hidden.isEmpty()) {
        // Gone with its open state: the next hidden repository shows a collapsed disclosure.
        if (m_hiddenSection) {
            // Taken out of the layout and hidden at once, though deleted later, so it takes no
            // space and no clicks meanwhile.
            m_column->removeWidget(m_hiddenSection);
            m_hiddenSection->hide();
            m_hiddenSection->deleteLater();
            m_hiddenSection = nullptr;
            m_hidden = nullptr;
        }
        return;
    }
    // Made once and kept while anything is hidden, so the disclosure's open state lasts across
    // passes.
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

KeyboardSuccessor::Successor ObservedRepositoriesCard::successorFor(QWidget& lost) {
    // Guarded so the returned function yields null if the card is gone by the time it runs.
    const QPointer<const ObservedRepositoriesCard> card(this);
    // Walks from the lost widget up to the card, stopping at the first row or the hidden section.
    for (const QWidget* around = &lost; around && around != this; around = around->parentWidget()) {
        if (const auto* row = qobject_cast<const ObservedRepositoryRow*>(around)) {
            const QString key = row->group().id;
            // A row already removed is no longer in the current order, so the former order, which
            // still lists it, gives its neighbours.
            const QList<QString> order = m_rowOrder.contains(key) ? m_rowOrder : m_formerRowOrder;
            return [card, key, order] { return card ? card->successorOfRow(key, order) : nullptr; };
        }
        if (around == m_hiddenSection) {
            // Copied now, because every pass clears m_unhidden when it ends.
            const std::optional<QUuid> unhidden = m_unhidden;
            return [card, unhidden] { return card ? card->successorOfUnhidden(unhidden) : nullptr; };
        }
    }
    // An empty successor: the lost widget lay in neither a row nor the hidden section.
    return {};
}

QWidget* ObservedRepositoriesCard::successorOfRow(const QString& key, const QList<QString>& order) const {
    const auto actionsOf = [this](const QString& rowKey) -> QWidget* {
        const ObservedRepositoryRow* row = m_rows.find(rowKey);
        // Only a row that still exists and is visible can take the keyboard.
        return row && row->isVisible() ? &row->actionsMenu() : nullptr;
    };
    // A control of the row went (its changes committed, say), the row stayed.
    if (QWidget* same = actionsOf(key))
        return same;
    // For a key absent from order, at is -1 and the neighbour search is skipped.
    const qsizetype at = order.indexOf(key);
    if (at >= 0) {
        // Later rows are tried first: with order A, B, C and B gone, C's actions win over A's.
        for (qsizetype next = at + 1; next < order.size(); ++next) {
            if (QWidget* actions = actionsOf(order[next]))
                return actions;
        }
        for (qsizetype previous = at - 1; previous >= 0; --previous) {
            if (QWidget* actions = actionsOf(order[previous]))
                return actions;
        }
    }
    if (m_hidden && m_hidden->isVisible())
        return &m_hidden->disclosure().header();
    return nullptr;
}

QWidget* ObservedRepositoriesCard::successorOfUnhidden(const std::optional<QUuid>& repositoryId) const {
    if (repositoryId) {
        // Matches only when an id was recorded and a visible row shows that repository.
        for (const ObservedRepositoryRow* row : m_shownRows) {
            if (row->group().observedRepositoryId == repositoryId && row->isVisible())
                return &row->actionsMenu();
        }
    }
    if (m_hidden && m_hidden->isVisible())
        return &m_hidden->disclosure().header();
    // The last hidden one shown again with nothing else to go to: the last row.
    return m_shownRows.isEmpty() || !m_shownRows.last()->isVisible() ? nullptr
                                                                     : &m_shownRows.last()->actionsMenu();
}

void ObservedRepositoriesCard::hideRepository(const ObservedRepositoryRow& row) {
    AppState& state = m_refresh.state();
    // A workspace or repository gone since the row was made leaves the action with nothing to do.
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
    // Recorded even when the lookups below fail; the next pass clears it either way.
    m_unhidden = repositoryId;
    AppState& state = m_refresh.state();
    WorkspaceRuntime* workspace = state.workspace(m_workspaceId);
    if (!workspace)
        return;
    for (ObservedRepositoryRuntime* repository : workspace->observedRepositories()) {
        // The first repository with the id is unhidden.
        if (repository->id() == repositoryId) {
            state.unhideObservedRepository(*repository);
            return;
        }
    }
}

} // namespace kestrum

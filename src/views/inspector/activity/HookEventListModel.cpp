/*
 * Holds a session's events newest first and, by event id, which of them are expanded. setEvents
 * turns a new list into few signals: old rows dropped at the bottom, new ones inserted at the top,
 * or a reset when the new list lacks the previous newest event. Expansion is stored per id, so it
 * stays with an event as rows shift; each change goes out as dataChanged with ExpandedRole only.
 */
#include "views/inspector/activity/HookEventListModel.h"

#include "views/inspector/activity/ActivityEventStyle.h"

namespace kestrum {

HookEventListModel::HookEventListModel(QObject* parent) : QAbstractListModel(parent) {}

void HookEventListModel::setEvents(const QList<HookEvent>& events) {
    // Same shared data as the list already held: nothing changed.
    if (events.isSharedWith(m_events))
        return;
    qsizetype added = -1;
    // added is the number of new events above the previous newest one, found by id in the new
    // list. Example: old C, B, A and new E, D, C, B: C is at 2, so 2 were added.
    if (m_events.isEmpty()) {
        added = events.size();
    } else {
        const QUuid top = m_events.first().id;
        for (qsizetype index = 0; index < events.size(); ++index) {
            if (events[index].id == top) {
                added = index;
                break;
            }
        }
    }
    if (added < 0) {
        // More arrived between two updates than the list keeps: nothing to carry over.
        beginResetModel();
        m_events = events;
        m_expanded.clear();
        endResetModel();
        return;
    }
    // kept counts the old events still listed; in the example 4 − 2 = 2, so row 2 (A) is removed
    // before rows 0 and 1 are inserted.
    const qsizetype kept = events.size() - added;
    if (kept < m_events.size()) {
        // The oldest rows the session no longer keeps leave at the bottom.
        beginRemoveRows({}, int(kept), int(m_events.size() - 1));
        for (qsizetype index = kept; index < m_events.size(); ++index)
            m_expanded.remove(m_events.at(index).id);
        // The list shrinks only after beginRemoveRows, so views can still read the leaving events
        // when told of them.
        m_events.resize(kept);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, 0, int(added - 1));
        m_events = events;
        endInsertRows();
    } else {
        // With nothing new, the list is taken as it is and no signal is sent.
        m_events = events;
    }
}

void HookEventListModel::setExpanded(int row, bool expanded) {
    if (row < 0 || row >= m_events.size())
        return;
    const QUuid& id = m_events.at(row).id;
    // Setting the state a row already has sends nothing.
    if (expanded == m_expanded.contains(id))
        return;
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {ExpandedRole});
}

int HookEventListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_events.size());
}

QVariant HookEventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    const HookEvent& event = m_events[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return activityEventTitle(event.name);
    case ExpandedRole:
        return m_expanded.contains(event.id);
    default:
        return {};
    }
}

} // namespace kestrum

#pragma once

#include "models/DomainModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QUuid>

namespace kestrum {

// A session's hook events, newest first, as rows keyed by event id, with each row's expansion.
// Events only ever arrive at the top and leave at the bottom, so an update finds the new ones by the
// previous top event and inserts just those rows; rows that stay keep their place and expansion.
class HookEventListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ExpandedRole = Qt::UserRole + 1 };

    explicit HookEventListModel(QObject* parent = nullptr);

    // The session's list as it stands now (an implicitly shared copy, so rows never change under the
    // view between updates).
    void setEvents(const QList<HookEvent>& events);
    const QList<HookEvent>& events() const { return m_events; }
    const HookEvent& event(int row) const { return m_events.at(row); }

    bool isExpanded(const QUuid& id) const { return m_expanded.contains(id); }
    void setExpanded(int row, bool expanded);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<HookEvent> m_events;
    QSet<QUuid> m_expanded;
};

} // namespace kestrum

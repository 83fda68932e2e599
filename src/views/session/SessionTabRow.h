#pragma once

#include "views/session/SessionTab.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace kestrum {

// The session tabs of the strip as a row of widths, without a widget per tab: where each tab starts
// and how wide it is, from its title and the room the bar has for one tab. A workspace may hold
// thousands of sessions; only the tabs in and near sight get a widget.
class SessionTabRow {
public:
    // The tabs in order (a session listed twice shows once) and the room for one tab; answers whether a
    // tab came, went, moved or changed its width.
    bool update(QList<SessionTabModel> models, int room);
    // The room for one tab changed (the bar's width); answers whether a tab's width did.
    bool setRoom(int room);

    qsizetype size() const { return m_models.size(); }
    const SessionTabModel& model(qsizetype index) const { return m_models[index]; }
    // The index of a session's tab; -1 where it has none.
    qsizetype indexOf(const QUuid& sessionId) const { return m_indexes.value(sessionId, -1); }

    // A tab's start and width in the row, from the row's start.
    int start(qsizetype index) const { return m_starts[index]; }
    int width(qsizetype index) const { return m_starts[index + 1] - m_starts[index]; }
    int contentWidth() const { return m_starts.constLast(); }
    // The first tab that ends after `x`, and the first that starts at or after `x`: with them, the tabs
    // that cross a stretch of the row.
    qsizetype firstEndingAfter(int x) const;
    qsizetype firstStartingFrom(int x) const;
    // The start of the first tab that starts after `x`, and of the last that starts before it.
    std::optional<int> nextStart(int x) const;
    std::optional<int> previousStart(int x) const;

private:
    QList<SessionTabModel> m_models;
    // Each tab's width where the bar has room, from its title.
    QList<int> m_naturalWidths;
    int m_room = 0;
    // One more than the tabs: the row's end last.
    QList<int> m_starts{0};
    QHash<QUuid, qsizetype> m_indexes;
};

} // namespace kestrum

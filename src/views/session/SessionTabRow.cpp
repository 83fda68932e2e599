/*
 * Keeps the session tabs as a row of summed positions. update removes repeated sessions, measures
 * a title only where it is new or changed, and hands the widths to setRoom. setRoom fits each
 * width to the room and sums the widths into m_starts, which the lookups binary-search. m_starts
 * always holds one entry more than the tabs, so the lookups work on an empty row too.
 */
#include "views/session/SessionTabRow.h"

#include <algorithm>

namespace kestrum {

bool SessionTabRow::update(QList<SessionTabModel> models, int room) {
    const auto sameSession = [](const SessionTabModel& a, const SessionTabModel& b) {
        return a.sessionId == b.sessionId;
    };
    // Only the ids are compared; a change of title alone keeps the order.
    const bool sameOrder = models.size() == m_models.size() &&
                           std::equal(models.cbegin(), models.cend(), m_models.cbegin(), sameSession);
    // Same tabs, titles and room: the starts stay valid.
    if (sameOrder && room == m_room &&
        std::equal(models.cbegin(), models.cend(), m_models.cbegin(),
                   [](const SessionTabModel& a, const SessionTabModel& b) { return a.title == b.title; })) {
        // States and selection change nothing of the row's places.
        m_models = std::move(models);
        return false;
    }
    QHash<QUuid, qsizetype> indexes;
    // With the order kept, m_models has no repeats and m_indexes still fits, so `indexes` stays
    // empty and unused.
    if (!sameOrder) {
        // A session listed twice shows once.
        indexes.reserve(models.size());
        QList<SessionTabModel> once;
        once.reserve(models.size());
        for (SessionTabModel& model : models) {
            if (!indexes.contains(model.sessionId)) {
                indexes.insert(model.sessionId, once.size());
                once.append(std::move(model));
            }
        }
        models = std::move(once);
    }
    // A title is measured again only where it changed; its old place is looked up only where the order
    // changed.
    QList<int> natural;
    natural.reserve(models.size());
    const QFontMetricsF metrics = SessionTab::titleMetrics();
    for (qsizetype index = 0; index < models.size(); ++index) {
        const SessionTabModel& model = models[index];
        // The same place is tried first, which saves a hash lookup. m_indexes still holds the old
        // order here, because it is replaced only after the loop.
        const qsizetype old = index < m_models.size() && m_models[index].sessionId == model.sessionId
                                  ? index
                                  : m_indexes.value(model.sessionId, -1);
        natural.append(old >= 0 && m_models[old].title == model.title ? m_naturalWidths[old]
                                                                       : SessionTab::naturalWidth(metrics, model.title));
    }
    m_models = std::move(models);
    m_naturalWidths = std::move(natural);
    if (!sameOrder)
        m_indexes = std::move(indexes);
    // Forces setRoom to rebuild m_starts even when the room is the same, since the widths may have
    // changed.
    m_room = -1;
    // A pure reorder can leave m_starts equal, so it is reported on its own.
    return setRoom(room) || !sameOrder;
}

bool SessionTabRow::setRoom(int room) {
    if (room == m_room)
        return false;
    m_room = room;
    QList<int> starts;
    starts.reserve(m_naturalWidths.size() + 1);
    starts.append(0);
    for (const int width : std::as_const(m_naturalWidths))
        starts.append(starts.constLast() + SessionTab::widthWithin(width, room));
    const bool changed = starts != m_starts;
    m_starts = std::move(starts);
    return changed;
}

qsizetype SessionTabRow::firstEndingAfter(int x) const {
    // The tab at i ends at m_starts[i + 1].
    const auto end = std::upper_bound(m_starts.cbegin() + 1, m_starts.cend(), x);
    return end - (m_starts.cbegin() + 1);
}

qsizetype SessionTabRow::firstStartingFrom(int x) const {
    // The row's end is left out, so the answer is at most size().
    const auto start = std::lower_bound(m_starts.cbegin(), m_starts.cend() - 1, x);
    return start - m_starts.cbegin();
}

std::optional<int> SessionTabRow::nextStart(int x) const {
    const auto next = std::upper_bound(m_starts.cbegin(), m_starts.cend() - 1, x);
    // Only the row's end lies beyond `x`, so no tab starts after it.
    if (next == m_starts.cend() - 1)
        return std::nullopt;
    return *next;
}

std::optional<int> SessionTabRow::previousStart(int x) const {
    const auto at = std::lower_bound(m_starts.cbegin(), m_starts.cend() - 1, x);
    if (at == m_starts.cbegin())
        return std::nullopt;
    return *std::prev(at);
}

} // namespace kestrum

/*
 * Presents the Activity list to assistive technology as a List whose children are its painted
 * rows. ActivityListAccessible hands out one RowAccessible per event id, registers it with
 * QAccessible and remembers it in m_rows, so repeated asks return the same interface. Entries
 * whose row no longer validates are dropped once m_rows grows past twice the row count, and every
 * remembered one is deleted with the list's interface. Each RowAccessible keeps its event id and
 * last known row, finds its current row again on every query, and answers name, rectangle and
 * state from the model and the view. install registers the factory that builds the list's
 * interface.
 */
#include "views/inspector/activity/ActivityListAccessible.h"

#include "views/inspector/activity/ActivityEventStyle.h"
#include "views/inspector/activity/ActivityListView.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/kit/PaintedPartAccessible.h"

#include <algorithm>

namespace kestrum {

namespace {

// One row: found again by its event on every question, since rows move as events arrive.
class RowAccessible final : public PaintedPartAccessible<ActivityListView> {
public:
    RowAccessible(ActivityListView* view, const QUuid& event, int row)
        : PaintedPartAccessible(view), m_event(event), m_row(row) {}

    // Valid while the view exists and its event is still in the model.
    bool isValid() const override { return m_view && row() >= 0; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    // Only the name is answered; other kinds, and a row whose event has gone, read as empty.
    QString text(QAccessible::Text kind) const override {
        const int at = row();
        if (kind != QAccessible::Name || at < 0)
            return {};
        return activityEventSpokenName(m_view->eventModel().event(at));
    }

    QRect rect() const override {
        const int at = row();
        if (at < 0)
            return {};
        const QRect shown = m_view->visualRect(m_view->eventModel().index(at));
        // visualRect is in viewport coordinates; accessibility expects screen coordinates, hence
        // the mapping.
        return QRect(m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        const int at = row();
        if (at < 0)
            return state;
        const QRect shown = m_view->visualRect(m_view->eventModel().index(at));
        // Hidden and offscreen whenever the row's rectangle misses the viewport, for example when
        // it is scrolled away.
        state.invisible = !m_view->viewport()->rect().intersects(shown);
        state.offscreen = state.invisible;
        // The keyboard moves from row to row; each opens and closes.
        state.focusable = true;
        // Focused only while the list has the keyboard and its current index is this row.
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == at;
        state.expandable = true;
        state.expanded = m_view->eventModel().isExpanded(m_event);
        return state;
    }

    // Say the row was last at 5 and three events arrived above it. The search checks 5, then 6 and
    // 4, then 7 and 3, and finds it at 8 on the fourth step. The bound max(m_row, count) covers
    // every row on either side.
    int row() const {
        if (!m_view)
            return -1;
        const HookEventListModel& model = m_view->eventModel();
        const int count = model.rowCount();
        // A row moves by as many events as arrived above it (or left) since it was last asked for: it is
        // looked for outwards from where it was, so a screen reader walking the list after an arrival
        // costs a step a row, not a search of the whole list.
        for (int distance = 0; distance <= std::max(m_row, count); ++distance) {
            const int after = m_row + distance;
            const int before = m_row - distance;
            if (after < count && model.event(after).id == m_event)
                return m_row = after;
            // Distance 0 was already checked as after. before may be at or past count when rows
            // have left since the last ask.
            if (distance > 0 && before >= 0 && before < count && model.event(before).id == m_event)
                return m_row = before;
        }
        // The event has left the model; isValid then turns false and forgetGoneRows can drop the
        // entry.
        return -1;
    }

    const QUuid& event() const { return m_event; }

private:
    QUuid m_event;
    mutable int m_row;
};

} // namespace

ActivityListAccessible::ActivityListAccessible(ActivityListView* view)
    : QAccessibleWidget(view, QAccessible::List) {}

// Every interface this list registered is unregistered and deleted with it.
ActivityListAccessible::~ActivityListAccessible() {
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* ActivityListAccessible::create(const QString& className, QObject* object) {
    if (className == QLatin1StringView(ActivityListView::staticMetaObject.className()))
        return new ActivityListAccessible(static_cast<ActivityListView*>(object));
    return nullptr;
}

// Must run before Qt first asks for an ActivityListView's interface, or this factory is not
// consulted.
void ActivityListAccessible::install() {
    QAccessible::installFactory(&create);
}

ActivityListView* ActivityListAccessible::view() const {
    return static_cast<ActivityListView*>(widget());
}

int ActivityListAccessible::childCount() const {
    return view()->eventModel().rowCount();
}

QAccessibleInterface* ActivityListAccessible::child(int index) const {
    const HookEventListModel& model = view()->eventModel();
    if (index < 0 || index >= model.rowCount())
        return nullptr;
    const QUuid& event = model.event(index).id;
    // A missing event gives value's default of 0, which is read here as not known yet.
    if (const QAccessible::Id known = m_rows.value(event))
        return QAccessible::accessibleInterface(known);
    // With 100 rows, pruning starts once more than 200 events are remembered, and it keeps only
    // rows still found.
    if (m_rows.size() > 2 * model.rowCount())
        forgetGoneRows();
    auto* row = new RowAccessible(view(), event, index);
    // Registered so that Qt hands out an id for it; the destructor or forgetGoneRows deletes it
    // again.
    m_rows.insert(event, QAccessible::registerAccessibleInterface(row));
    return row;
}

QAccessibleInterface* ActivityListAccessible::focusChild() const {
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

// Role and parent are checked before the cast; a row whose event has gone answers -1.
int ActivityListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
        return -1;
    return static_cast<const RowAccessible*>(child)->row();
}

QAccessibleInterface* ActivityListAccessible::childAt(int x, int y) const {
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(at);
    // Points over the view but outside its viewport get no row, even if indexAt finds one.
    return index.isValid() && view()->viewport()->rect().contains(at) ? child(index.row()) : nullptr;
}

// erase returns the next entry, so the loop advances only past the rows it keeps.
void ActivityListAccessible::forgetGoneRows() const {
    for (auto entry = m_rows.begin(); entry != m_rows.end();) {
        QAccessibleInterface* row = QAccessible::accessibleInterface(entry.value());
        if (row && row->isValid()) {
            ++entry;
        } else {
            QAccessible::deleteAccessibleInterface(entry.value());
            entry = m_rows.erase(entry);
        }
    }
}

} // namespace kestrum

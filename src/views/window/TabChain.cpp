/*
 * Builds the window's Tab order afresh on each move from the panes' visible widgets that accept
 * Tab focus, with each listed group standing for every widget inside it. stops() walks each pane's
 * descendants and sorts that pane's stops in reading order. move() finds where focus is in that
 * list, steps around the ends, and lets resolve() choose a group's entry. It then scrolls
 * enclosing scroll areas to the chosen widget. Panes and groups are held as QPointers, so deleted
 * ones are skipped.
 */
#include "views/window/TabChain.h"

#include <QApplication>
#include <QScrollArea>

#include <algorithm>

namespace kestrum {

namespace {

bool takesTab(const QWidget& widget) {
    // A widget with a focus proxy is left out, since the keyboard would go to its proxy.
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.isVisible() &&
           widget.isEnabled() && !widget.focusProxy();
}

// Rows from top to bottom (a widget starting above the middle of a row's first widget joins that
// row), each row from left to right.
void sortInReadingOrder(QList<QWidget*>& widgets, const QWidget& origin) {
    const auto rectOf = [&origin](const QWidget* widget) {
        return QRect(widget->mapTo(&origin, QPoint(0, 0)), widget->size());
    };
    // First ordered by top edge; the sort is stable, so widgets at the same height keep their
    // findChildren order.
    std::stable_sort(widgets.begin(), widgets.end(),
                     [&](const QWidget* a, const QWidget* b) { return rectOf(a).top() < rectOf(b).top(); });
    QList<QWidget*> ordered;
    ordered.reserve(widgets.size());
    qsizetype rowStart = 0;
    const auto closeRow = [&](qsizetype end) {
        QList<QWidget*> row(widgets.begin() + rowStart, widgets.begin() + end);
        std::stable_sort(row.begin(), row.end(), [&](const QWidget* a, const QWidget* b) {
            return rectOf(a).left() < rectOf(b).left();
        });
        ordered.append(row);
        rowStart = end;
    };
    // Example: a row opens with a widget at top 10, height 20, so center().y() = (10 + 29) / 2 =
    // 19. A widget at top 18 joins that row; one at top 19 starts the next.
    for (qsizetype i = 1; i < widgets.size(); ++i) {
        if (rectOf(widgets[i]).top() >= rectOf(widgets[rowStart]).center().y())
            closeRow(i);
    }
    // The last row is closed after the loop. With no stops, the row is empty and so is the result.
    closeRow(widgets.size());
    widgets = ordered;
}

} // namespace

TabChain::TabChain(QList<QWidget*> panes, QList<QWidget*> groups, Entry entry) : m_entry(std::move(entry)) {
    for (QWidget* pane : panes)
        m_panes.append(pane);
    for (QWidget* group : groups)
        m_groups.append(group);
}

bool TabChain::isGroup(const QWidget* widget) const {
    return std::any_of(m_groups.cbegin(), m_groups.cend(),
                       [widget](const QPointer<QWidget>& group) { return group == widget; });
}

QWidget* TabChain::groupOf(const QWidget& widget) const {
    for (const QPointer<QWidget>& group : m_groups) {
        if (group && (group == &widget || group->isAncestorOf(&widget)))
            return group;
    }
    return nullptr;
}

QList<QWidget*> TabChain::stops() const {
    QList<QWidget*> all;
    for (const QPointer<QWidget>& pane : m_panes) {
        if (!pane || !pane->isVisible())
            continue;
        QList<QWidget*> stops;
        for (QWidget* widget : pane->findChildren<QWidget*>()) {
            // Any widget inside a group is skipped. The group itself is a stop if it is visible
            // and either takes Tab or the entry callback returns a widget for it.
            if (QWidget* group = groupOf(*widget)) {
                if (group == widget && group->isVisible() &&
                    (takesTab(*group) || (m_entry && m_entry(*group))))
                    stops.append(group);
                continue;
            }
            // A scroll area holding other stops is no stop of its own.
            if (takesTab(*widget) && !qobject_cast<QScrollArea*>(widget))
                stops.append(widget);
        }
        // Positions are mapped into the top-level window, so every stop of a pane is compared in
        // one coordinate space.
        sortInReadingOrder(stops, *pane->window());
        all.append(stops);
    }
    return all;
}

QWidget* TabChain::resolve(QWidget& stop) const {
    if (isGroup(&stop) && m_entry) {
        if (QWidget* entry = m_entry(stop))
            return entry;
    }
    return &stop;
}

bool TabChain::move(bool next) const {
    const QList<QWidget*> chain = stops();
    if (chain.isEmpty())
        return false;
    qsizetype current = -1;
    if (QWidget* focus = QApplication::focusWidget()) {
        QWidget* group = groupOf(*focus);
        // Focus inside a group counts as being on the group.
        current = chain.indexOf(group ? group : focus);
        // Text clicked into inside a stop (an opened event's payload) goes on from that stop.
        for (QWidget* around = focus->parentWidget(); current < 0 && around; around = around->parentWidget())
            current = chain.indexOf(around);
    }
    const qsizetype count = chain.size();
    // Example with 4 stops: from 3, next gives (3 + 1) % 4 = 0; from 0, back gives (0 + 3) % 4 =
    // 3. Focus outside every stop goes to the first stop forward and the last stop back.
    const qsizetype target =
        current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    QWidget* stop = resolve(*chain[target]);
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Every scroll area above the stop, nested ones included, brings it into view with no margin.
    // A scroll area that is itself a group is not scrolled here.
    for (QWidget* up = stop->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up); area && !isGroup(area))
            area->ensureWidgetVisible(stop, 0, 0);
    }
    return true;
}

} // namespace kestrum

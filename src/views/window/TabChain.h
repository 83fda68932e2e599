#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kestrum {

// The window's Tab order: the panes from left to right, in each pane its stops in reading order (rows
// from top to bottom, each from left to right); Shift+Tab walks it back. A group (a list, a tab
// strip) is one stop, entered at the widget it chooses, with arrows inside it. A scroll area that only
// holds other stops is none.
class TabChain {
public:
    // The widget a group is entered at; none: the group itself.
    using Entry = std::function<QWidget*(QWidget& group)>;

    TabChain(QList<QWidget*> panes, QList<QWidget*> groups, Entry entry);

    // The stops as they are now, in order; a group stands for itself.
    QList<QWidget*> stops() const;
    // The widget that takes the keyboard for a stop: a group's entry, else the stop.
    QWidget* resolve(QWidget& stop) const;
    // Moves the keyboard one stop on from where it is, around the ends; false without stops.
    bool move(bool next) const;

private:
    bool isGroup(const QWidget* widget) const;
    QWidget* groupOf(const QWidget& widget) const;

    QList<QPointer<QWidget>> m_panes;
    QList<QPointer<QWidget>> m_groups;
    Entry m_entry;
};

} // namespace kestrum

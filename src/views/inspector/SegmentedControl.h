#pragma once

#include "views/kit/AccessibleItem.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace kestrum {

// A segmented picker: exclusive checkable segments of equal width in one rounded frame that spans
// its width, the chosen one filled with the tint. The segments are made again only when their
// titles change; a current index outside them checks none. By keyboard it is one stop: the arrows,
// Home and End choose a segment, Space and Return choose the focused one. Assistive technology sees
// a page tab list.
class SegmentedControl : public QWidget, public AccessibleItem {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    void setSegments(const QStringList& titles);
    const QStringList& segments() const { return m_titles; }
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    void setTint(const QColor& tint);
    const QColor& tint() const { return m_tint; }
    // The segment's button, for tests and accessibility.
    QWidget* segment(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }

Q_SIGNALS:
    // The user chose a segment.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Segment;
    // Chooses a segment as the user did, and moves the keyboard to it when the picker has it.
    void choose(int index);

    QStringList m_titles;
    int m_current = -1;
    QColor m_tint;
    QHBoxLayout* m_layout;
    QButtonGroup* m_group;
    QList<Segment*> m_segments;
};

} // namespace kestrum

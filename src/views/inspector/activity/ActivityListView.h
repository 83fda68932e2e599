#pragma once

#include "views/inspector/activity/ActivityEventStyle.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QUuid>

namespace kestrum {

class FocusOutline;
class ExpandedEventRow;
class HookEventListModel;
class WrappedTextView;

// The Activity tab's list of hook events. Collapsed rows all have the header's height and are
// painted; an expanded row is a widget of its own height (the header over the raw JSON). Where a
// row sits is arithmetic over the few expanded rows, so the list costs the same for ten events as
// for a thousand: nothing is measured per row, and only the rows in sight are painted. Rows that
// arrive at the top while the reader has scrolled down leave what is in sight where it was.
// One stop of the window's Tab order: Up and Down (Home, End, Page Up and Page Down) move the
// keyboard from event to event, Space and Return open and close the one it is on, which wears the
// window's focus ring.
class ActivityListView final : public QAbstractItemView {
    Q_OBJECT
public:
    explicit ActivityListView(HookEventListModel& model, QWidget* parent = nullptr);
    ~ActivityListView() override;

    const HookEventListModel& eventModel() const { return m_model; }
    // The body of an expanded row; none while the row is collapsed.
    WrappedTextView* body(int row) const;
    int contentHeight() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Opens or closes a row, as a click on it does.
    void toggleExpanded(int row);
    // Where the focus ring is drawn, in the list's coordinates; empty while none shows.
    QRect focusRingRect() const;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

protected Q_SLOTS:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    struct Expanded {
        int row;
        int height;
        ExpandedEventRow* widget;
    };

    void expansionChanged(int row);
    void collapse(const QUuid& id);
    // The rows removed by the model: expanded ones go, those below move up.
    void rowsRemoved(const QModelIndex& parent, int start, int end);
    int rowTop(int row) const;
    int rowHeight(int row) const;
    int rowAt(int y) const;
    int expandedHeight(ExpandedEventRow& row) const;
    const ActivityRowTexts& textsOf(int row) const;
    // Heights follow the viewport (bodies are capped at its height and wrapped at its width).
    void measureExpanded();
    void placeExpanded();
    // The ring follows the row the keyboard is on.
    void placeFocusOutline();
    // Tells assistive technology that the keyboard is on the current row.
    void announceCurrent();
    QList<Expanded>::iterator expandedAt(int row);

    HookEventListModel& m_model;
    const int m_rowHeight;
    FocusOutline* m_outline;
    // Sorted by row.
    QList<Expanded> m_expanded;
    // While set, a change of the scroll value follows rows that moved under it: nothing in sight moves.
    bool m_following = false;
    bool m_shown = false;
    // While the keyboard enters: the row it lands on is announced after the list.
    bool m_entering = false;
    // What the rows painted so far show, by event.
    mutable QHash<QUuid, ActivityRowTexts> m_texts;
    mutable ActivityShapedTexts m_shaped;
    // The height of the rows being removed, taken before they go.
    int m_removedHeight = 0;
};

} // namespace kestrum

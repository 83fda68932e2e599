#pragma once

#include "views/inspector/activity/ActivityEventStyle.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QUuid>

namespace kestrum {

class ExpandedEventRow;
class HookEventListModel;
class WrappedTextView;

// The Activity tab's list of hook events. Collapsed rows all have the header's height and are
// painted; an expanded row is a widget of its own height (the header over the raw JSON). Where a
// row sits is arithmetic over the few expanded rows, so the list costs the same for ten events as
// for a thousand: nothing is measured per row, and only the rows in sight are painted. Rows that
// arrive at the top while the reader has scrolled down leave what is in sight where it was.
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

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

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
    QList<Expanded>::iterator expandedAt(int row);

    HookEventListModel& m_model;
    const int m_rowHeight;
    // Sorted by row.
    QList<Expanded> m_expanded;
    // While set, a change of the scroll value follows rows that moved under it: nothing in sight moves.
    bool m_following = false;
    bool m_shown = false;
    // What the rows painted so far show, by event.
    mutable QHash<QUuid, ActivityRowTexts> m_texts;
    mutable ActivityShapedTexts m_shaped;
    // The height of the rows being removed, taken before they go.
    int m_removedHeight = 0;
};

} // namespace kestrum

/*
 * Lays out, paints and steers the Activity list. Row positions come from rowTop and rowAt, which
 * add the extra height of each expanded row (kept sorted in m_expanded) to one fixed collapsed
 * height. paintEvent draws only the collapsed rows in the exposed area, while each expanded row is
 * an ExpandedEventRow widget on the viewport that placeExpanded positions. The model holds the
 * expansion state: toggles go to it, and its ExpandedRole dataChanged makes expansionChanged add
 * or drop widgets. Insertions and removals shift the stored rows and, when they happen above the
 * scroll position, move the scroll value under m_following so the pixels in sight stay put.
 */
#include "views/inspector/activity/ActivityListView.h"

#include "views/inspector/activity/ActivityEventStyle.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/inspector/activity/WrappedTextView.h"
#include "views/kit/FocusOutline.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <optional>

namespace kestrum {

namespace {

// The ring sits this far inside the row's sides, clear of the list's edges.
constexpr int outlineInset = 4;

} // namespace

// An expanded row: the painted header over the event's raw JSON, which is as tall as its text up to
// the list's visible height and scrolls inside beyond that.
class ExpandedEventRow final : public QWidget {
public:
    // m_event is a copy of the event, so painting the header does not reach back into the model;
    // collapse is the owner's callback, run on a left click in the header.
    ExpandedEventRow(const HookEvent& event, std::function<void()> collapse, QWidget* parent)
        : QWidget(parent), m_event(event), m_collapse(std::move(collapse)),
          m_body(new WrappedTextView(this)) {
        m_body->setFont(KestrumFonts::monospaced(10));
        m_body->setTextColor(KestrumTheme::warmPaper());
        m_body->setText(event.rawJson);
    }

    WrappedTextView* body() const { return m_body; }

    // The body's height in a row `rowWidth` wide, at most `cap`.
    int bodyHeight(int rowWidth, int cap) {
        // The body wraps in the row's width less the text indent at left and the padding at right,
        // at least 1 so a narrow viewport still gives a valid width. The result is never below one
        // line, even when cap is smaller or negative, as it is for a viewport shorter than header
        // and padding.
        const int width =
            std::max(1, rowWidth - ActivityRowPainter::textLeft() - ActivityRowPainter::horizontalPadding);
        return std::max(m_body->lineHeight(), m_body->fittedHeight(width, cap));
    }

protected:
    // The body sits under the header and its padding, indented to where the header's text starts;
    // its height is whatever the list gave the row, so a capped body gets less than its text
    // needs.
    void resizeEvent(QResizeEvent*) override {
        const int top = ActivityRowPainter::headerHeight() + ActivityRowPainter::bodyPadding;
        const int left = ActivityRowPainter::textLeft();
        m_body->setGeometry(left, top, std::max(1, width() - left - ActivityRowPainter::horizontalPadding),
                            std::max(1, height() - top - ActivityRowPainter::bodyPadding));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ActivityRowPainter::paintHeader(painter, QRect(0, 0, width(), ActivityRowPainter::headerHeight()),
                                        m_event, true);
    }

    // Only a left release in the header band collapses the row; releases lower down do nothing
    // here.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && event->position().y() < ActivityRowPainter::headerHeight())
            m_collapse();
    }

private:
    const HookEvent m_event;
    std::function<void()> m_collapse;
    WrappedTextView* m_body;
};

// The collapsed row height is the header's and is fixed for the view's life; every position below
// is computed from it.
ActivityListView::ActivityListView(HookEventListModel& model, QWidget* parent)
    : QAbstractItemView(parent), m_model(model), m_rowHeight(ActivityRowPainter::headerHeight()),
      m_outline(new FocusOutline(*this)) {
    // Shown around the row the keyboard is on, once there is one.
    m_outline->hide();
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached by Tab, never taken by a click: a click on a row leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Hook events"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setModel(&model);
    // rowsRemoved is no override of the base class, so it is connected here; by the time it runs,
    // rowsAboutToBeRemoved has recorded the rows' height and dropped their widgets.
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &ActivityListView::rowsRemoved);
}

ActivityListView::~ActivityListView() = default;

WrappedTextView* ActivityListView::body(int row) const {
    for (const Expanded& expanded : m_expanded) {
        if (expanded.row == row)
            return expanded.widget->body();
    }
    return nullptr;
}

int ActivityListView::contentHeight() const {
    return rowTop(m_model.rowCount());
}

// Each expanded row above adds its height beyond a collapsed one; the loop stops at the first
// expanded row at or below row, which needs m_expanded sorted. Example: rows 30 high and row 2
// expanded to 200: rowTop(5) is 5 × 30 + 170 = 320. rowTop(rowCount) is the whole content height.
int ActivityListView::rowTop(int row) const {
    int top = row * m_rowHeight;
    for (const Expanded& expanded : m_expanded) {
        if (expanded.row >= row)
            break;
        top += expanded.height - m_rowHeight;
    }
    return top;
}

int ActivityListView::rowHeight(int row) const {
    for (const Expanded& expanded : m_expanded) {
        if (expanded.row == row)
            return expanded.height;
    }
    return m_rowHeight;
}

// Walks the expanded rows in order, returning one if y falls inside it and otherwise adding its
// extra height; what is left of y is divided by the collapsed height. Example: rows 30 high, row 2
// expanded to 200 (y 60 to 259): y = 300 gives (300 − 170) / 30 = 4, and row 4 starts at 290.
// Returns -1 above 0 and past the last row.
int ActivityListView::rowAt(int y) const {
    if (y < 0)
        return -1;
    int extra = 0;
    for (const Expanded& expanded : m_expanded) {
        const int top = expanded.row * m_rowHeight + extra;
        if (y < top)
            break;
        if (y < top + expanded.height)
            return expanded.row;
        extra += expanded.height - m_rowHeight;
    }
    const int row = (y - extra) / m_rowHeight;
    return row < m_model.rowCount() ? row : -1;
}

// The first entry whose row is not below row: the entry for row if it is expanded, else the place
// where an entry for it keeps the list sorted.
QList<ActivityListView::Expanded>::iterator ActivityListView::expandedAt(int row) {
    return std::lower_bound(m_expanded.begin(), m_expanded.end(), row,
                            [](const Expanded& expanded, int value) { return expanded.row < value; });
}

// In viewport coordinates: the row's content position less the scroll value, across the full
// viewport width. Indexes of any other model give an empty rect.
QRect ActivityListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != &m_model)
        return {};
    return QRect(0, rowTop(index.row()) - verticalOffset(), viewport()->width(), rowHeight(index.row()));
}

void ActivityListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid())
        return;
    const int top = rowTop(index.row());
    const int height = rowHeight(index.row());
    const int visible = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    int value = bar->value();
    switch (hint) {
    case EnsureVisible:
        // A row taller than the viewport is brought in by its top, not its bottom, so the top of
        // an opened row stays in sight.
        if (top < value)
            value = top;
        else if (top + height > value + visible)
            value = std::min(top, top + height - visible);
        break;
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + height - visible;
        break;
    case PositionAtCenter:
        value = top - (visible - height) / 2;
        break;
    }
    // The scroll bar clamps values outside its range, such as a negative one for the first row
    // with PositionAtBottom.
    bar->setValue(value);
}

QModelIndex ActivityListView::indexAt(const QPoint& point) const {
    // point is in viewport coordinates, so the scroll value is added before finding the row.
    const int row = rowAt(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : m_model.index(row);
}

QModelIndex ActivityListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int rows = m_model.rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        // From nowhere: the first row in sight, or the last row for End.
        if (cursorAction == MoveEnd)
            return m_model.index(rows - 1);
        const int inSight = rowAt(verticalOffset());
        return m_model.index(std::max(0, inSight));
    }
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MovePageUp: {
        // A viewport's height of rows, whatever their heights.
        const int target = rowAt(std::max(0, rowTop(row) - viewport()->height()));
        // At least one row up even when one expanded row fills the whole page; a page past the top
        // lands on row 0. Example: rows 30 high, viewport 300, row 12 (top 360): y 60 gives row 2.
        row = target < 0 ? 0 : std::min(target, row - 1);
        break;
    }
    case MovePageDown: {
        const int target = rowAt(rowTop(row) + viewport()->height());
        // Likewise at least one row down, and a page past the end lands on the last row. Example:
        // rows 30 high, viewport 300, row 3 (top 90): y 390 gives row 13.
        row = target < 0 ? rows - 1 : std::max(target, row + 1);
        break;
    }
    // There is no horizontal movement: the current row stays.
    case MoveLeft:
    case MoveRight:
        break;
    }
    // The clamp keeps Up on row 0 and Down on the last row where they are.
    return m_model.index(std::clamp(row, 0, rows - 1));
}

void ActivityListView::toggleExpanded(int row) {
    if (row < 0 || row >= m_model.rowCount())
        return;
    // Only the model's state is flipped; the widget and the layout follow from the model's
    // dataChanged.
    m_model.setExpanded(row, !m_model.isExpanded(m_model.event(row).id));
}

QRect ActivityListView::focusRingRect() const {
    return m_outline->isVisible() && FocusRing::shows(*this) ? m_outline->geometry() : QRect();
}

void ActivityListView::keyPressEvent(QKeyEvent* event) {
    // Only plain keys are handled here; the keypad flag is masked out so keypad Enter and arrows
    // count as plain. Keys with other modifiers, and keys not listed, go to the base class.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        std::optional<CursorAction> move;
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            if (const QModelIndex current = currentIndex(); current.isValid()) {
                toggleExpanded(current.row());
                // An opened row shows as much of its body as fits.
                scrollTo(current);
            }
            // Accepted even with no current row, so the key goes no further.
            event->accept();
            return;
        case Qt::Key_Up:
            move = MoveUp;
            break;
        case Qt::Key_Down:
            move = MoveDown;
            break;
        case Qt::Key_Home:
            move = MoveHome;
            break;
        case Qt::Key_End:
            move = MoveEnd;
            break;
        case Qt::Key_PageUp:
            move = MovePageUp;
            break;
        case Qt::Key_PageDown:
            move = MovePageDown;
            break;
        default:
            break;
        }
        if (move) {
            const QModelIndex target = moveCursor(*move, event->modifiers());
            // An invalid target, which only an empty list gives, leaves the current row as it is.
            if (target.isValid())
                setCurrentIndex(target);
            event->accept();
            return;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

void ActivityListView::focusInEvent(QFocusEvent* event) {
    // The row the keyboard lands on is told once, below.
    m_entering = true;
    QAbstractItemView::focusInEvent(event);
    if (!currentIndex().isValid() && m_model.rowCount() > 0) {
        // Entered where the reader is, without scrolling away from it.
        const bool autoScrolls = hasAutoScroll();
        setAutoScroll(false);
        // With no current row, MoveNext picks the first row in sight; auto-scroll is off so
        // setCurrentIndex does not scroll to it.
        setCurrentIndex(moveCursor(MoveNext, Qt::NoModifier));
        setAutoScroll(autoScrolls);
    }
    m_entering = false;
    placeFocusOutline();
    // After the window has told assistive technology that the list has the keyboard: then the row.
    QMetaObject::invokeMethod(this, &ActivityListView::announceCurrent, Qt::QueuedConnection);
}

void ActivityListView::focusOutEvent(QFocusEvent* event) {
    QAbstractItemView::focusOutEvent(event);
    placeFocusOutline();
}

// The outline follows every change of current row; while entering, announcing is left to
// focusInEvent's queued call so the row is told once, after the list.
void ActivityListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    placeFocusOutline();
    if (!m_entering)
        announceCurrent();
}

// visualRect is in viewport coordinates; shifting it by the viewport's position puts it in the
// list's, and clipping to the viewport trims a row partly scrolled away. Without focus or a
// current row the rect is empty and the outline hides.
void ActivityListView::placeFocusOutline() {
    const QModelIndex current = currentIndex();
    const QRect port = viewport()->geometry();
    const QRect row = current.isValid() && hasFocus()
                          ? visualRect(current).translated(port.topLeft()).intersected(port)
                          : QRect();
    // A row cut down to 8 pixels or less (twice the inset) gets no ring; the inset itself only
    // narrows the sides.
    if (row.height() <= 2 * outlineInset) {
        m_outline->hide();
        return;
    }
    m_outline->setGeometry(row.adjusted(outlineInset, 0, -outlineInset, 0));
    m_outline->raise();
    m_outline->show();
    m_outline->update();
}

void ActivityListView::announceCurrent() {
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !hasFocus() || !current.isValid())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    // The child index is the row, matching the accessible interface whose items are the rows.
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

int ActivityListView::horizontalOffset() const {
    return 0;
}

int ActivityListView::verticalOffset() const {
    // The value is a pixel offset into the content, since the list scrolls per pixel.
    return verticalScrollBar()->value();
}

bool ActivityListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

// Nothing is ever selected in this list, so selection requests do nothing.
void ActivityListView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion ActivityListView::visualRegionForSelection(const QItemSelection&) const {
    return {};
}

// Starts at the row under the exposed area's top and walks down until past its bottom, so only
// rows in sight are painted; if that top lies below the last row nothing is drawn. The expanded
// iterator advances alongside the rows, which relies on m_expanded being sorted.
void ActivityListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const int offset = verticalOffset();
    const int width = viewport()->width();
    int row = rowAt(exposed.top() + offset);
    if (row < 0)
        return;
    const int rows = m_model.rowCount();
    const ActivityRowPainter rowPainter;
    auto expanded = std::as_const(m_expanded).begin();
    for (int top = rowTop(row) - offset; row < rows && top <= exposed.bottom(); ++row) {
        while (expanded != m_expanded.cend() && expanded->row < row)
            ++expanded;
        // An expanded row's widget paints it.
        if (expanded != m_expanded.cend() && expanded->row == row) {
            top += expanded->height;
            continue;
        }
        // Texts come from the per-event cache, built the first time a row is painted.
        rowPainter.paint(painter, QRect(0, top, width, m_rowHeight), textsOf(row), false, m_shaped);
        top += m_rowHeight;
    }
}

// The first show is when the viewport first has its real size, so expanded heights, the scroll
// range and widget places are worked out then; later shows change nothing.
void ActivityListView::showEvent(QShowEvent* event) {
    QAbstractItemView::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    measureExpanded();
    updateGeometries();
    placeExpanded();
}

// A new width rewraps the bodies and a new height changes their cap, so every expanded row is
// remeasured, the range redone and the widgets moved.
void ActivityListView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    measureExpanded();
    updateGeometries();
    placeExpanded();
}

// Scrolling the viewport moves its painted pixels and its child widgets, the expanded rows,
// together, so they need no re-placing. While m_following is set the rows moved by as much as the
// value did, so nothing is scrolled.
void ActivityListView::scrollContentsBy(int, int dy) {
    if (m_following)
        return;
    viewport()->scroll(0, dy);
    placeFocusOutline();
}

void ActivityListView::updateGeometries() {
    QScrollBar* bar = verticalScrollBar();
    // One step is one collapsed row, one page one viewport; the maximum is the content height less
    // what fits, never below 0.
    bar->setSingleStep(m_rowHeight);
    bar->setPageStep(viewport()->height());
    // Until shown the viewport has no size of its own yet, and a range for it would show the bar
    // for nothing.
    bar->setRange(0, m_shown ? std::max(0, contentHeight() - viewport()->height()) : 0);
    QAbstractItemView::updateGeometries();
}

void ActivityListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    // Expansion changes are handled per row: the widget is added or dropped, then, with assistive
    // technology running, a state change of the row's expanded state is sent. The base class is
    // skipped for them; expansionChanged repaints what moved.
    if (roles.contains(HookEventListModel::ExpandedRole)) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            expansionChanged(row);
            if (QAccessible::isActive()) {
                QAccessible::State changed;
                changed.expanded = true;
                QAccessibleStateChangeEvent opened(this, changed);
                opened.setChild(row);
                QAccessible::updateAccessibility(&opened);
            }
        }
        return;
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// Compares the model's state with whether the row has a widget, so a repeated notice changes
// nothing.
void ActivityListView::expansionChanged(int row) {
    const HookEvent& event = m_model.event(row);
    const bool expanded = m_model.isExpanded(event.id);
    auto at = expandedAt(row);
    const bool shown = at != m_expanded.end() && at->row == row;
    if (expanded == shown)
        return;
    if (expanded) {
        const QUuid id = event.id;
        // The collapse callback carries the event id, not the row, because rows shift as events
        // arrive above; collapse looks the row up when it runs.
        auto* widget = new ExpandedEventRow(
            event, [this, id] { collapse(id); }, viewport());
        // Inserting at expandedAt keeps m_expanded sorted by row; the height is measured against
        // the viewport as it is now.
        m_expanded.insert(at, Expanded{row, expandedHeight(*widget), widget});
    } else {
        // The click that collapses a row may come from the row's own widget.
        at->widget->hide();
        // deleteLater waits until the widget's own event handling has returned.
        at->widget->deleteLater();
        m_expanded.erase(at);
    }
    updateGeometries();
    placeExpanded();
    // A new widget is shown only after it has been placed, so it never appears at a wrong spot.
    for (const Expanded& placed : std::as_const(m_expanded))
        placed.widget->show();
    const int top = rowTop(row) - verticalOffset();
    // Every row from this one down moves, so the rest of the viewport is repainted.
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

// Finds the row the event sits on now and closes it through the model; expansionChanged then drops
// the widget. An id that is no longer expanded is ignored.
void ActivityListView::collapse(const QUuid& id) {
    for (const Expanded& expanded : std::as_const(m_expanded)) {
        if (m_model.event(expanded.row).id == id) {
            m_model.setExpanded(expanded.row, false);
            return;
        }
    }
}

void ActivityListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    const int count = end - start + 1;
    // Expanded rows at or below the insertion point move down by the count. rowTop(start) below
    // sums only expanded rows above start, which did not move.
    for (Expanded& expanded : m_expanded) {
        if (expanded.row >= start)
            expanded.row += count;
    }
    const int offset = verticalOffset();
    const int insertedTop = rowTop(start);
    // The range is widened first, so the larger value set below is not clamped.
    updateGeometries();
    // Example: scrolled to 600, three rows 30 high arrive at the top: the value becomes 690 and
    // the same rows stay in sight, expanded widgets included, since their rowTop less the value is
    // unchanged. New rows count at the collapsed height. At value 0 the new rows show at the top
    // instead.
    if (offset > 0 && insertedTop <= offset) {
        // Above the reader: what is in sight stays, so neither the rows nor their pixels move.
        m_following = true;
        verticalScrollBar()->setValue(offset + count * m_rowHeight);
        m_following = false;
        placeFocusOutline();
        return;
    }
    placeExpanded();
    const int top = insertedTop - offset;
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void ActivityListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Runs while the rows still exist: their height, expanded ones included, is taken now because
    // rowsRemoved runs after their entries are gone. Their cached texts and expanded widgets go
    // here too.
    m_removedHeight = rowTop(end + 1) - rowTop(start);
    for (int row = start; row <= end; ++row)
        m_texts.remove(m_model.event(row).id);
    for (auto expanded = m_expanded.begin(); expanded != m_expanded.end();) {
        if (expanded->row >= start && expanded->row <= end) {
            expanded->widget->hide();
            expanded->widget->deleteLater();
            expanded = m_expanded.erase(expanded);
        } else {
            ++expanded;
        }
    }
}

// Expanded rows below the removed block move up by the count. If the whole block lay above the
// scroll position, the value drops by its height under m_following so what is in sight stays;
// otherwise the viewport is repainted from the block's old top down.
void ActivityListView::rowsRemoved(const QModelIndex&, int start, int end) {
    const int count = end - start + 1;
    const int offset = verticalOffset();
    const int removedTop = rowTop(start);
    const int removedHeight = m_removedHeight;
    for (Expanded& expanded : m_expanded) {
        if (expanded.row > end)
            expanded.row -= count;
    }
    if (offset > 0 && removedTop + removedHeight <= offset) {
        m_following = true;
        verticalScrollBar()->setValue(offset - removedHeight);
        m_following = false;
        updateGeometries();
        placeFocusOutline();
        return;
    }
    updateGeometries();
    placeExpanded();
    const int top = removedTop - verticalOffset();
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

// No row of the old list carries over, so every widget, cached text and expanded entry is dropped.
void ActivityListView::reset() {
    QAbstractItemView::reset();
    for (const Expanded& expanded : std::as_const(m_expanded)) {
        expanded.widget->hide();
        expanded.widget->deleteLater();
    }
    m_expanded.clear();
    m_texts.clear();
    updateGeometries();
    viewport()->update();
    placeFocusOutline();
}

// Built from the event the first time its row is painted and kept by id, so a row's texts survive
// its index changing; entries leave with their rows.
const ActivityRowTexts& ActivityListView::textsOf(int row) const {
    const HookEvent& event = m_model.event(row);
    auto known = m_texts.find(event.id);
    if (known == m_texts.end())
        known = m_texts.insert(event.id, ActivityRowTexts::of(event));
    return *known;
}

// The body is capped so the whole expanded row is at most the viewport's height. Example: viewport
// 400, header 30, padding 8: the body gets at most 400 − 30 − 16 = 354.
int ActivityListView::expandedHeight(ExpandedEventRow& row) const {
    const int header = ActivityRowPainter::headerHeight();
    const int padding = 2 * ActivityRowPainter::bodyPadding;
    return header + padding + row.bodyHeight(viewport()->width(), viewport()->height() - header - padding);
}

void ActivityListView::measureExpanded() {
    for (Expanded& expanded : m_expanded)
        expanded.height = expandedHeight(*expanded.widget);
}

// Each widget goes to its row's top less the scroll value, as wide as the viewport; the outline is
// placed after, since it follows the rows' positions.
void ActivityListView::placeExpanded() {
    const int offset = verticalOffset();
    const int width = viewport()->width();
    for (const Expanded& expanded : std::as_const(m_expanded))
        expanded.widget->setGeometry(0, rowTop(expanded.row) - offset, width, expanded.height);
    placeFocusOutline();
}

} // namespace kestrum

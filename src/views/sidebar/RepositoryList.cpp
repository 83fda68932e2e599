/*
 * Virtualizes the sidebar's repository list inside a scroll area. relayout flattens the sections
 * into m_items, each header followed by its rows, with tops and heights taken from fixed
 * constants, and sizes the column to the total. materialize makes widgets only for items in the
 * viewport, keeps those still in sight or holding keyboard focus, and drops the rest; it runs
 * after every relayout, scroll and resize. A reveal is stored as a pending range and applied once
 * the scroll bar's range allows it. Up and Down on any made widget move focus through the items,
 * including each header's create-task button.
 */
#include "views/sidebar/RepositoryList.h"

#include "views/kit/PlainButton.h"
#include "views/sidebar/RepositoryHeader.h"
#include "views/sidebar/RepositorySection.h"
#include "views/sidebar/WorkspaceRow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace kestrum {

namespace {

constexpr QMargins listPadding(8, 0, 8, 12);
constexpr int sectionSpacing = 10;
constexpr int rowSpacing = 5;

} // namespace

// The scrolled column: as tall as the laid-out sections, its children only the widgets made.
class RepositoryList::Column final : public QWidget {
public:
    explicit Column(RepositoryList& list) : m_list(list) {}

    // Only a real change calls updateGeometry, so the scroll area rereads the size hint once per
    // new height.
    void setContentHeight(int height) {
        if (height == m_height)
            return;
        m_height = height;
        updateGeometry();
    }

    QSize sizeHint() const override {
        // 8 + 78 + 8 = 94 pixels wide, so a header is never squeezed below its minimum; the height
        // comes from relayout.
        return {listPadding.left() + RepositoryHeader::minimumWidth() + listPadding.right(), m_height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Any resize of the column, such as a width change, repositions the visible widgets and makes
    // any new ones.
    void resizeEvent(QResizeEvent*) override { m_list.materialize(); }

private:
    RepositoryList& m_list;
    int m_height = 0;
};

RepositoryList::RepositoryList(AppState& state, QWidget* parent)
    : QScrollArea(parent), m_state(state), m_column(new Column(*this)) {
    setObjectName(QStringLiteral("repositoryList"));
    // What assistive technology calls the list of rows.
    setAccessibleName(QStringLiteral("Repositories"));
    setFrameShape(QFrame::NoFrame);
    // A resizable widget takes the viewport's width, while its size hint supplies the height.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab enters the list at its first or last item in sight; a click never takes the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setWidget(m_column);
    // The pane's background shows through the list.
    viewport()->setAutoFillBackground(false);
    m_column->setAutoFillBackground(false);
    // A reveal that could not finish before the range grew is retried when the range changes.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { applyReveal(); });
}

RepositoryList::~RepositoryList() = default;

RepositoryHeader* RepositoryList::headerWidget(const QUuid& repositoryId) const {
    // value gives a default entry with a null widget when none was made for that id.
    return m_headers.value(repositoryId).widget;
}

WorkspaceRow* RepositoryList::rowWidget(const QUuid& key) const {
    return m_rows.value(key).widget;
}

void RepositoryList::setSections(const QList<RepositorySection*>& sections) {
    m_sections = sections;
    // Widgets made for a section that went (or came back as another) go too.
    const QSet<const RepositorySection*> present(sections.cbegin(), sections.cend());
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (present.contains(it->section)) {
            ++it;
            continue;
        }
        dropWidget(it->widget);
        it = m_headers.erase(it);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (present.contains(it->section)) {
            ++it;
            continue;
        }
        dropWidget(it->widget);
        it = m_rows.erase(it);
    }
    relayout();
}

void RepositoryList::relayout() {
    const int headerHeight = RepositoryHeader::fixedHeight();
    const int rowHeight = WorkspaceRow::fixedHeight();
    m_items.clear();
    m_headerItems.clear();
    m_headerItems.reserve(m_sections.size());
    int y = listPadding.top();
    for (qsizetype s = 0; s < m_sections.size(); ++s) {
        RepositorySection* section = m_sections[s];
        // Spacing goes only between sections, not above the first.
        if (s > 0)
            y += sectionSpacing;
        // Rows follow their header at header + 1 + r, which rowItem and revealRow depend on.
        m_headerItems.insert(section, int(m_items.size()));
        // A row of -1 marks a header item.
        m_items.append({section, -1, y, headerHeight});
        y += headerHeight;
        const qsizetype rows = section->rows().size();
        for (qsizetype r = 0; r < rows; ++r) {
            y += rowSpacing;
            m_items.append({section, int(r), y, rowHeight});
            y += rowHeight;
        }
    }
    // Example: one section with two rows puts the header at 0 to 32, the first row at 37 and the
    // second at 37 + rowHeight + 5, then 12 pixels of padding follow.
    m_height = y + listPadding.bottom();
    m_column->setContentHeight(m_height);
    // The scroll bar learns the new height now, not at the next turn, so a reveal can follow.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
    materialize();
    applyReveal();
}

void RepositoryList::showHeader(RepositorySection& section) {
    const Made<RepositoryHeader> made = m_headers.value(section.id());
    // The section pointer check skips a widget still stored under an id whose section object was
    // replaced.
    if (made.widget && made.section == &section)
        made.widget->setModel(section.headerModel());
}

void RepositoryList::showRow(RepositorySection& section, int index) {
    // index must lie within section.rows(); it is used unchecked.
    const Made<WorkspaceRow> made = m_rows.value(section.rows()[index].key);
    if (made.widget && made.section == &section)
        made.widget->setModel(section.rowModel(index));
}

int RepositoryList::rowItem(const RepositorySection* section, const QUuid& key) const {
    const int header = headerItem(section);
    // Returns -1 when the section has no header item or no row with that key.
    const int row = header < 0 ? -1 : section->rowIndex(key);
    return row < 0 ? -1 : header + 1 + row;
}

QRect RepositoryList::itemRect(const Item& item) const {
    // Items span the column's width inside the side padding, clamped at zero for a very narrow
    // column.
    return {listPadding.left(), item.top,
            std::max(0, m_column->width() - listPadding.left() - listPadding.right()), item.height};
}

std::pair<int, int> RepositoryList::itemsInSight() const {
    // The column's y is zero or negative while scrolled, so its negation is the scrolled offset.
    const int top = -m_column->y();
    const int bottom = top + viewport()->height();
    // m_items is sorted by top, so two binary searches give the half-open range of items
    // overlapping the viewport; an item ending exactly at the top, or starting exactly at the
    // bottom, is excluded.
    const auto first = std::partition_point(
        m_items.cbegin(), m_items.cend(), [top](const Item& item) { return item.top + item.height <= top; });
    const auto last =
        std::partition_point(first, m_items.cend(), [bottom](const Item& item) { return item.top < bottom; });
    return {int(first - m_items.cbegin()), int(last - m_items.cbegin())};
}

void RepositoryList::materialize() {
    const auto [first, last] = itemsInSight();
    const QWidget* focus = QApplication::focusWidget();
    // A widget whose item is gone or now belongs to another section is dropped; one in sight is
    // kept, and one out of sight is kept only if it holds or contains focus.
    const auto keep = [&](int index, const RepositorySection* section, const QWidget* widget) {
        if (index < 0 || m_items[index].section != section)
            return false;
        if (index >= first && index < last)
            return true;
        // The keyboard's place stays, out of sight as well.
        return focus && (widget == focus || widget->isAncestorOf(focus));
    };
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        const int index = headerItem(it->section);
        if (keep(index, it->section, it->widget)) {
            it->widget->setGeometry(itemRect(m_items[index]));
            // Survivors get geometry and model again because relayout may have moved them or
            // changed their content; the header's setModel skips an unchanged model.
            it->widget->setModel(it->section->headerModel());
            ++it;
            continue;
        }
        dropWidget(it->widget);
        it = m_headers.erase(it);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const int index = rowItem(it->section, it.key());
        if (keep(index, it->section, it->widget)) {
            const Item& item = m_items[index];
            it->widget->setGeometry(itemRect(item));
            it->widget->setModel(item.section->rowModel(item.row));
            ++it;
            continue;
        }
        dropWidget(it->widget);
        it = m_rows.erase(it);
    }
    // makeWidget skips items that already have a widget, so only newly visible items get one.
    for (int index = first; index < last; ++index)
        makeWidget(m_items[index]);
}

void RepositoryList::makeWidget(const Item& item) {
    RepositorySection* section = item.section;
    if (item.row < 0) {
        // Keyed by section id, so a header kept by the loop above is not made twice.
        if (m_headers.contains(section->id()))
            return;
        auto* header = new RepositoryHeader(m_column);
        header->setModel(section->headerModel());
        connect(header, &QAbstractButton::clicked, section, &RepositorySection::toggleCollapsed);
        connect(header->createTask(), &QAbstractButton::clicked, section,
                &RepositorySection::openCreateTaskSheet);
        // The position is relative to the header widget, which showHeaderMenu receives along with
        // it.
        connect(header, &QWidget::customContextMenuRequested, section,
                [section, header](const QPoint& position) { section->showHeaderMenu(*header, position); });
        // Filters on the header, its plus button and each row send Up and Down to step.
        header->installEventFilter(this);
        header->createTask()->installEventFilter(this);
        header->setGeometry(itemRect(item));
        header->show();
        m_headers.insert(section->id(), {header, section});
        return;
    }
    const RepositorySection::Row& row = section->rows()[item.row];
    if (m_rows.contains(row.key))
        return;
    auto* widget = new WorkspaceRow(m_state, m_column);
    widget->setModel(section->rowModel(item.row));
    // QPointer guards against the section being deleted before the action runs; the task is read
    // from the row's model at click time, so a row without a task does nothing.
    widget->setRemoveAction([owner = QPointer<RepositorySection>(section), widget] {
        if (owner && widget->model().task)
            owner->confirmTaskRemoval(*widget->model().task);
    });
    widget->installEventFilter(this);
    widget->setGeometry(itemRect(item));
    widget->show();
    m_rows.insert(row.key, {widget, section});
}

// Hidden at once and deleted later: a handler of the widget's may still be on the stack.
void RepositoryList::dropWidget(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

void RepositoryList::revealSection(const RepositorySection& section) {
    const int index = headerItem(&section);
    if (index < 0)
        return;
    int last = index;
    // A section's items are contiguous, so scanning forward from the header finds its last row.
    while (last + 1 < m_items.size() && m_items[last + 1].section == m_items[index].section)
        ++last;
    const int top = m_items[index].top;
    const int bottom = m_items[last].top + m_items[last].height;
    // A section taller than the list shows from its header.
    reveal(top, std::min(bottom, top + viewport()->height()));
}

void RepositoryList::revealRow(const RepositorySection& section, int row) {
    const int header = headerItem(&section);
    // row is assumed to index this section; only the overall item range is checked.
    const int index = header < 0 ? -1 : header + 1 + row;
    if (index < 0 || index >= m_items.size())
        return;
    const int top = m_items[index].top;
    const int bottom = top + m_items[index].height;
    const int shown = verticalScrollBar()->value();
    if (top >= shown && bottom <= shown + viewport()->height())
        return; // a click on a row in sight moves nothing
    // Scrolled to, the first row brings its header along.
    const int headerTop = m_items[header].top;
    // Example: with a 300-pixel view, a header at 100 and a first row ending at 169, 169 - 100 =
    // 69 fits, so the reveal starts at the header's top.
    reveal(row == 0 && bottom - headerTop <= viewport()->height() ? headerTop : top, bottom);
}

void RepositoryList::reveal(int top, int bottom) {
    m_pendingReveal = {top, bottom};
    applyReveal();
}

void RepositoryList::applyReveal() {
    if (!m_pendingReveal)
        return;
    // The pending range is taken and cleared before use; it is stored again below only if the
    // target lies beyond the current maximum.
    const auto [top, bottom] = *std::exchange(m_pendingReveal, std::nullopt);
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    int value = bar->value();
    // Scroll up to the top when the range starts above the view or is at least as tall as the
    // view, or scroll down just enough when it ends below; otherwise keep the value. Example: view
    // 300, value 0, range 400 to 432 gives 132.
    if (top < value || bottom - top >= view)
        value = top;
    else if (bottom > value + view)
        value = bottom - view;
    // The scroll bar may not know the column's new height yet: the rest when it does.
    if (value > bar->maximum())
        m_pendingReveal = {top, bottom};
    // QScrollBar clamps to the current maximum, so the list moves as far as it can now and the
    // rest follows on rangeChanged.
    bar->setValue(value);
}

QList<QUuid> RepositoryList::workspacesInSight() const {
    QList<QUuid> ids;
    const auto [first, last] = itemsInSight();
    for (int index = first; index < last; ++index) {
        const Item& item = m_items[index];
        // A header stands for the repository's main workspace, a row for its own workspace.
        ids.append(item.row < 0 ? item.section->repository().mainWorkspaceId
                                : item.section->rows()[item.row].workspaceId);
    }
    return ids;
}

void RepositoryList::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // Each scroll step makes widgets for the newly exposed items and drops those scrolled away.
    materialize();
}

void RepositoryList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    materialize();
}

void RepositoryList::focusInEvent(QFocusEvent* event) {
    // Only Tab and Backtab are redirected; other reasons, or an empty list, fall through to the
    // scroll area.
    const bool forward = event->reason() == Qt::TabFocusReason;
    if ((forward || event->reason() == Qt::BacktabFocusReason) && !m_items.isEmpty()) {
        const auto [first, last] = itemsInSight();
        if (first < last) {
            const int index = forward ? first : last - 1;
            // Entering backwards on a header lands on its create-task button when that can be
            // used, because the button is the header's last stop.
            const bool createTask =
                !forward && m_items[index].row < 0 && m_items[index].section->headerModel().canCreateTask;
            // With no widget made for that item, focus falls through to the scroll area's
            // handling.
            if (QWidget* stop = focusStop(index, createTask)) {
                stop->setFocus(event->reason());
                return;
            }
        }
    }
    QScrollArea::focusInEvent(event);
}

QWidget* RepositoryList::focusStop(int index, bool createTask) {
    const Item& item = m_items[index];
    if (item.row < 0) {
        RepositoryHeader* header = headerWidget(item.section->id());
        if (!header)
            return nullptr;
        // The cast gives both arms of the conditional a common type.
        return createTask ? static_cast<QWidget*>(header->createTask()) : header;
    }
    return rowWidget(item.section->rows()[item.row].key);
}

std::optional<std::pair<int, bool>> RepositoryList::focusedStop() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_column->isAncestorOf(focus))
        return std::nullopt;
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
        if (focus == it->widget || focus == it->widget->createTask()) {
            const int index = headerItem(it->section);
            if (index < 0)
                return std::nullopt;
            // The flag is true when focus sits on the header's create-task button.
            return std::pair{index, focus != it->widget};
        }
    }
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (focus == it->widget) {
            const int index = rowItem(it->section, it.key());
            if (index < 0)
                return std::nullopt;
            return std::pair{index, false};
        }
    }
    return std::nullopt;
}

// Calling QWidget's version bypasses the scroll area's own handling of moves between its children.
bool RepositoryList::focusNextPrevChild(bool next) {
    // The list is one stop of the window's Tab order; arrows move inside it.
    return QWidget::focusNextPrevChild(next);
}

bool RepositoryList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QScrollArea::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Any modifier other than keypad lets the key through, so Shift+Down or Ctrl+Up reach the
    // widget, while keypad arrows still step.
    if ((key->modifiers() & ~Qt::KeypadModifier) || (key->key() != Qt::Key_Down && key->key() != Qt::Key_Up))
        return QScrollArea::eventFilter(watched, event);
    step(key->key() == Qt::Key_Down);
    // The key is consumed even when step has nowhere to go, so at either end it does nothing.
    return true;
}

bool RepositoryList::step(bool next) {
    const std::optional<std::pair<int, bool>> current = focusedStop();
    if (!current)
        return false;
    const auto hasCreateTask = [this](int index) {
        return m_items[index].row < 0 && m_items[index].section->headerModel().canCreateTask;
    };
    auto [index, createTask] = *current;
    // Going forward inside a header, the order is header, then its enabled create-task button,
    // then the next item; going backward reverses this and enters a preceding header at its
    // button.
    if (next) {
        if (!createTask && hasCreateTask(index)) {
            createTask = true;
        } else {
            ++index;
            createTask = false;
        }
    } else if (createTask) {
        createTask = false;
    } else {
        --index;
        createTask = index >= 0 && hasCreateTask(index);
    }
    if (index < 0 || index >= m_items.size())
        return false;
    const Item& item = m_items[index];
    // Revealing and materializing first makes sure the target's widget exists even when it was out
    // of sight.
    reveal(item.top, item.top + item.height);
    materialize();
    QWidget* stop = focusStop(index, createTask);
    // Null only if the target item still has no widget after materializing.
    if (!stop)
        return false;
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace kestrum

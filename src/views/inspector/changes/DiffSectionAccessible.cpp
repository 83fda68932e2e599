/*
 * Gives each DiffSectionView an accessible interface whose children are, in index order, the
 * section header, each file header followed by its lines in sight, or, for an error body, the
 * header and then the lines in sight. partAt maps a child index to a Part, using linesInSight,
 * which binary-searches the view's line rects against its visible region. child creates a
 * PartAccessible lazily, registers it with Qt and caches its id in m_children under keyOf's key,
 * and the cache is dropped whenever the view's diff pointer changes. A PartAccessible stores only
 * its Part and asks the section's interface for its words and area on every query, so it always
 * reads the view's current model.
 */
#include "views/inspector/changes/DiffSectionAccessible.h"

#include "views/inspector/changes/DiffSectionView.h"
#include "views/inspector/changes/ParsedDiff.h"
#include "views/kit/PaintedPartAccessible.h"

#include <algorithm>

namespace kestrum {

namespace {

// One hash holds all three kinds: the header is -1, file 0 is -2 and file 3 is -5, and lines keep
// their ordinal, so only line keys are non-negative.
qint64 keyOf(const DiffSectionAccessible::Part& part) {
    switch (part.kind) {
    case DiffSectionAccessible::Part::header:
        return -1;
    case DiffSectionAccessible::Part::file:
        return -2 - part.index;
    case DiffSectionAccessible::Part::line:
        break;
    }
    return part.index;
}

// One text of a section, read from the section on every question.
class PartAccessible final : public PaintedPartAccessible<DiffSectionView> {
public:
    PartAccessible(DiffSectionView* view, DiffSectionAccessible::Part part)
        : PaintedPartAccessible(view), m_part(part) {}

    const DiffSectionAccessible::Part& part() const { return m_part; }

    // Valid only while the view exists and Qt still answers for it with an interface.
    bool isValid() const override { return m_view && section(); }
    QAccessible::Role role() const override {
        return m_part.kind == DiffSectionAccessible::Part::line ? QAccessible::StaticText
                                                                : QAccessible::Heading;
    }
    QString text(QAccessible::Text kind) const override {
        const DiffSectionAccessible* owner = section();
        return kind == QAccessible::Name && owner ? owner->words(m_part) : QString();
    }
    QRect rect() const override {
        const DiffSectionAccessible* owner = section();
        return owner ? owner->area(m_part) : QRect();
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }

private:
    // The cast holds because the installed factory answers every DiffSectionView with a
    // DiffSectionAccessible.
    const DiffSectionAccessible* section() const {
        return m_view
                   ? static_cast<const DiffSectionAccessible*>(QAccessible::queryAccessibleInterface(m_view))
                   : nullptr;
    }

    DiffSectionAccessible::Part m_part;
};

// The class name is ignored; any object that is not a DiffSectionView gets null from this factory.
QAccessibleInterface* create(const QString&, QObject* object) {
    auto* view = qobject_cast<DiffSectionView*>(object);
    return view ? new DiffSectionAccessible(view) : nullptr;
}

} // namespace

DiffSectionAccessible::DiffSectionAccessible(DiffSectionView* view)
    : QAccessibleWidget(view, QAccessible::Section) {}

DiffSectionAccessible::~DiffSectionAccessible() {
    forgetAll();
}

void DiffSectionAccessible::install() {
    QAccessible::installFactory(&create);
}

DiffSectionView* DiffSectionAccessible::view() const {
    return static_cast<DiffSectionView*>(widget());
}

QString DiffSectionAccessible::text(QAccessible::Text kind) const {
    // A name set on the widget wins; without one, the section's display name stands in.
    if (kind == QAccessible::Name && isValid() && widget()->accessibleName().isEmpty())
        return view()->model().displayName;
    return QAccessibleWidget::text(kind);
}

QString DiffSectionAccessible::words(const Part& part) const {
    if (!isValid())
        return {};
    const DiffSectionView& section = *view();
    switch (part.kind) {
    case Part::header:
        return QStringList{section.model().displayName, section.roleText(), section.fileCountText(),
                           section.additionsText(), section.deletionsText()}
            .join(QStringLiteral(", "));
    case Part::file: {
        const auto& diff = section.model().diff;
        // A part made for an index the current diff no longer has reads as empty text.
        if (!diff || part.index >= diff->summary.files.size())
            return {};
        const auto& file = diff->summary.files[part.index];
        // For example "src/a.cpp, +3, −1", with a true minus sign before the deletions.
        return QStringLiteral("%1, +%2, \u2212%3").arg(file.path).arg(file.additions).arg(file.deletions);
    }
    case Part::line:
        return part.index < section.selectableLineCount() ? section.selectableLine(part.index) : QString();
    }
    return {};
}

QRect DiffSectionAccessible::area(const Part& part) const {
    if (!isValid())
        return {};
    const DiffSectionView& section = *view();
    QRect content;
    switch (part.kind) {
    case Part::header:
        content = QRect(0, section.toViewportY(0), section.contentWidth(), section.headerHeight());
        break;
    case Part::file: {
        const QRect box = section.fileRect(part.index);
        const auto& diff = section.model().diff;
        // A file's part is its box cut off one pixel above its first line, which leaves the header
        // row; a file whose first ordinal is outside the line range keeps the whole box.
        const qint64 first =
            diff && part.index < diff->files.size() ? diff->files[part.index].firstOrdinal : -1;
        content = first >= 0 && first < section.selectableLineCount()
                      ? QRect(box.topLeft(), QPoint(box.right(), section.lineRect(first).top() - 1))
                      : box;
        break;
    }
    case Part::line:
        content = section.lineRect(part.index);
        break;
    }
    // The rect goes from viewport coordinates to screen coordinates, the form accessibility rects
    // are reported in.
    const QPoint topLeft = section.viewport()->mapToGlobal(content.topLeft());
    return {topLeft, content.size()};
}

std::pair<qint64, qint64> DiffSectionAccessible::linesInSight() const {
    const DiffSectionView& section = *view();
    const qint64 count = section.selectableLineCount();
    const QRect sight = section.viewport()->visibleRegion().boundingRect();
    if (count == 0 || sight.isEmpty())
        return {0, 0};
    const auto top = [&](qint64 ordinal) { return section.lineRect(ordinal).top(); };
    const int lineHeight = section.lineRect(0).height();
    // Lines run down the section in ordinal order: two searches bound those in sight.
    qint64 low = 0;
    qint64 high = count;
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if (top(middle) + lineHeight <= sight.top())
            low = middle + 1;
        else
            high = middle;
    }
    const qint64 first = low;
    high = count;
    // The second search starts from first and finds the first line whose top is below the sight's
    // bottom, which is the exclusive end.
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if (top(middle) <= sight.bottom())
            low = middle + 1;
        else
            high = middle;
    }
    return {first, low};
}

DiffSectionAccessible::Part DiffSectionAccessible::partAt(int index) const {
    // Index 0 is always the section header.
    if (index == 0)
        return {Part::header, 0};
    const DiffSectionView& section = *view();
    const qint64 files = section.fileCount();
    const auto [first, end] = linesInSight();
    // Reading order: each file's header before its lines.
    qint64 at = index - 1;
    if (files == 0)
        return at < end - first ? Part{Part::line, first + at} : Part{Part::header, -1};
    const auto& diff = *section.model().diff;
    for (qint64 file = 0; file < files; ++file) {
        if (at == 0)
            return {Part::file, file};
        --at;
        // The file's own ordinal range is intersected with the lines in sight; a file entirely out
        // of sight adds only its header.
        const qint64 from = std::max(first, diff.files[file].firstOrdinal);
        const qint64 to = std::min(end, diff.files[file].firstOrdinal + diff.files[file].visibleCount);
        if (to > from) {
            if (at < to - from)
                return {Part::line, from + at};
            at -= to - from;
        }
    }
    // Header -1 marks an index with no part, and child answers it with null.
    return {Part::header, -1};
}

int DiffSectionAccessible::childCount() const {
    // A no-diff section has only its header; an invalid one has no children.
    if (!isValid() || view()->body() == DiffSectionView::Body::noDiff)
        return isValid() ? 1 : 0;
    const auto [first, end] = linesInSight();
    return int(1 + view()->fileCount() + (end - first));
}

QAccessibleInterface* DiffSectionAccessible::child(int index) const {
    if (!isValid() || index < 0 || index >= childCount())
        return nullptr;
    // Children made for another diff describe its ordinals, so all of them are deleted before any
    // new one is made.
    if (m_diff != view()->model().diff) {
        forgetAll();
        m_diff = view()->model().diff;
    }
    const Part part = partAt(index);
    if (part.kind == Part::header && part.index < 0)
        return nullptr;
    const qint64 key = keyOf(part);
    if (const QAccessible::Id known = m_children.value(key))
        return QAccessible::accessibleInterface(known);
    // Pruning starts only when the cache holds more than four times the current child count, and
    // it removes line keys out of sight; header and file keys are negative and stay.
    if (part.kind == Part::line && m_children.size() > 4 * childCount()) {
        // Lines scrolled out of sight: forget those no longer asked for.
        const auto [first, end] = linesInSight();
        for (auto entry = m_children.begin(); entry != m_children.end();) {
            if (entry.key() >= 0 && (entry.key() < first || entry.key() >= end)) {
                QAccessible::deleteAccessibleInterface(entry.value());
                entry = m_children.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    auto* made = new PartAccessible(view(), part);
    m_children.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

int DiffSectionAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Only a parentless-object child of this interface can be a PartAccessible; anything else is
    // not one of these children.
    if (!child || child->parent() != this || child->object())
        return -1;
    const Part& wanted = static_cast<const PartAccessible*>(child)->part();
    const int count = childCount();
    // A linear search: each partAt call computes the lines in sight again.
    for (int index = 0; index < count; ++index) {
        if (partAt(index) == wanted)
            return index;
    }
    return -1;
}

QAccessibleInterface* DiffSectionAccessible::childAt(int x, int y) const {
    const int count = childCount();
    for (int index = 0; index < count; ++index) {
        // Asking for each child creates, registers and caches any that did not exist yet.
        QAccessibleInterface* item = child(index);
        if (item && item->rect().contains(x, y))
            return item;
    }
    return nullptr;
}

void DiffSectionAccessible::forgetAll() const {
    // Deleting through QAccessible also unregisters each id; the cache is mutable, so const
    // callers such as child can clear it.
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
}

} // namespace kestrum

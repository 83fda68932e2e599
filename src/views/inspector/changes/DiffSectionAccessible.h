#pragma once

#include <QAccessibleWidget>
#include <QHash>

#include <memory>

namespace kestrum {

class DiffSectionView;
struct ParsedDiff;

// What assistive technology reads of one repository's changes: the section's header (name, role,
// counts), each file's header (path and counts) and the lines in sight, as static texts in reading
// order. Lines are painted, not widgets, so they are made from the section's line model on each
// question; those that leave sight are forgotten.
class DiffSectionAccessible final : public QAccessibleWidget {
public:
    explicit DiffSectionAccessible(DiffSectionView* view);
    ~DiffSectionAccessible() override;

    // Installs the factory that gives each DiffSectionView this interface; once, at start-up.
    static void install();

    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // What a child stands for: the header (-1), a file's header, or a line by its ordinal.
    struct Part {
        enum Kind { header, file, line } kind = header;
        qint64 index = 0;
        friend bool operator==(const Part&, const Part&) = default;
    };
    QString words(const Part& part) const;
    QRect area(const Part& part) const;

private:
    DiffSectionView* view() const;
    // The ordinals of the lines in sight, [first, end).
    std::pair<qint64, qint64> linesInSight() const;
    Part partAt(int index) const;
    void forgetAll() const;

    mutable QHash<qint64, QAccessible::Id> m_children; // by key: header -1, files -2 - index, lines >= 0
    mutable std::shared_ptr<const ParsedDiff> m_diff;  // the diff the children were made for
};

} // namespace kestrum

#pragma once

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

namespace kestrum {

// The children of a box layout kept one per key (a record id, a bundle identifier), so a child and
// its transient state follow its record, not its position. Each pass hands over the keys in order:
// new keys get a new child, gone keys' children leave the layout and are deleted later (a handler
// of theirs may still be on the stack), and the rest keep their child and move to their place.
template <typename Key, typename Child> class KeyedChildren {
public:
    // The children occupy the layout from `firstIndex` on; items before it are the container's own.
    explicit KeyedChildren(QBoxLayout& layout, int firstIndex = 0)
        : m_layout(layout), m_firstIndex(firstIndex) {}

    // Answers the children in key order, for the caller to update.
    QList<Child*> sync(const QList<Key>& keys, const std::function<Child*(const Key&)>& create) {
        // Most passes change nothing: the same keys keep the same children in place.
        if (keys == m_keys && m_ordered.size() == keys.size()) {
            QList<Child*> same;
            same.reserve(m_ordered.size());
            for (const QPointer<Child>& child : std::as_const(m_ordered)) {
                if (!child)
                    break;
                same.append(child);
            }
            if (same.size() == m_ordered.size())
                return same;
        }
        QHash<Key, QPointer<Child>> kept;
        QList<Child*> ordered;
        QList<Child*> created;
        ordered.reserve(keys.size());
        for (const Key& key : keys) {
            if (kept.contains(key))
                continue; // a key listed twice shows once
            QPointer<Child> child = m_children.take(key);
            if (!child) {
                child = create(key);
                created.append(child);
            }
            kept.insert(key, child);
            ordered.append(child);
        }
        for (const QPointer<Child>& gone : std::as_const(m_children)) {
            if (gone) {
                m_layout.removeWidget(gone);
                gone->hide();
                gone->deleteLater();
            }
        }
        m_children = std::move(kept);
        m_keys = keys;
        m_ordered.clear();
        for (Child* child : ordered)
            m_ordered.append(child);
        const QSet<QWidget*> fresh(created.cbegin(), created.cend());
        for (int index = 0; index < ordered.size(); ++index) {
            QWidget* child = ordered[index];
            QLayoutItem* item = m_layout.itemAt(m_firstIndex + index);
            if (!item || item->widget() != child) {
                // A child made in this pass is not in the layout yet: no search for it (thousands of
                // children would make that a walk each).
                if (!fresh.contains(child))
                    m_layout.removeWidget(child);
                m_layout.insertWidget(m_firstIndex + index, child);
            }
        }
        // Shown now rather than on Qt's queued show, so the pass leaves a complete layout; a child the
        // creator hid stays hidden.
        for (Child* child : created) {
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                child->show();
        }
        return ordered;
    }

    Child* find(const Key& key) const { return m_children.value(key); }
    qsizetype size() const { return m_children.size(); }

private:
    QBoxLayout& m_layout;
    const int m_firstIndex;
    QHash<Key, QPointer<Child>> m_children;
    // The last keys handed over and their children in that order.
    QList<Key> m_keys;
    QList<QPointer<Child>> m_ordered;
};

} // namespace kestrum

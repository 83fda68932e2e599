#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QUuid>

namespace kestrum {

class ActivityListView;

// What assistive technology sees of the Activity list: a list whose items are its rows, each named
// by its event's title, time and tool and placed where the row is drawn (rows are painted, not
// widgets), the one the keyboard is on focused, each expandable. An item stays tied to its event as
// events arrive above it.
class ActivityListAccessible final : public QAccessibleWidget {
public:
    explicit ActivityListAccessible(ActivityListView* view);
    ~ActivityListAccessible() override;

    // Creates this interface for the Activity list (a factory for QAccessible::installFactory).
    static QAccessibleInterface* create(const QString& className, QObject* object);
    // Installs that factory; once, at start-up. Painted rows are no widgets: assistive technology
    // learns of them from this interface.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    ActivityListView* view() const;
    void forgetGoneRows() const;

    // The items handed out, by event id; registered with QAccessible, which owns them.
    mutable QHash<QUuid, QAccessible::Id> m_rows;
};

} // namespace kestrum

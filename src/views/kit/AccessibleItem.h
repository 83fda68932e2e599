#pragma once

#include <QAccessible>

class QWidget;

namespace kestrum {

// A painted widget that tells assistive technology what it is: its role (a page tab, a list item)
// and the states it paints (selected, expanded), which a plain QWidget or QAbstractButton cannot
// say. The widget inherits this next to its Qt base; its name and description stay the widget's
// accessibleName/accessibleDescription.
class AccessibleItem {
public:
    virtual ~AccessibleItem();

    virtual QAccessible::Role accessibleRole() const = 0;
    // Added to the widget's own states (focusable, focused, invisible...).
    virtual QAccessible::State accessibleState() const { return {}; }
    // The name when the widget has no accessibleName: words it shows that change (a child's text).
    virtual QString accessibleItemName() const { return {}; }

    // Tells assistive technology that a painted state changed.
    static void announceStateChange(QWidget& widget, QAccessible::State changed);

    // Installs the factory that gives every such widget its interface; once, at start-up.
    static void install();
};

} // namespace kestrum

#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace kestrum {

// The keyboard focus made visible: a light ring with a dark inner edge, so that one of its two lines
// stands out against any fill of this dark window (the orange of a selected tab included), drawn
// only while the user works with the keyboard. A key press turns that mode on and a mouse press
// turns it off, so a click never draws a ring, while focus moved by Tab, arrows, shortcuts or a
// dialog closing does.
class FocusRing {
public:
    FocusRing() = delete;

    // Whether the widget shows its focus now: it has the keyboard and the user is using it.
    static bool shows(const QWidget& widget);
    static bool isKeyboardMode();
    // Starts following, application-wide, which device the user works with; once, at start-up.
    static void followInputMode();
    // Inside `rect`, so that no parent clips it.
    static void paint(QPainter& painter, const QRectF& rect, qreal radius);
    // The two colours, for contrast checks.
    static const QColor& outerColor();
    static const QColor& innerColor();
    static constexpr qreal outerWidth = 2;
    static constexpr qreal innerWidth = 1;
};

} // namespace kestrum

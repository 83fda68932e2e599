/*
 * Decides when focus rings show and paints them. followInputMode creates one application-wide
 * event filter, held by a guarded pointer, that switches to keyboard mode on key presses, shortcut
 * overrides and Tab or shortcut focus, and back on mouse or touch presses and mouse focus.
 * isKeyboardMode and shows read that mode; it is false until followInputMode has run. paint draws
 * two strokes: an outer warm-paper line at the rect's edge and an inner terminal-background line
 * just inside it.
 */
#include "views/kit/FocusRing.h"

#include "views/kit/KestrumTheme.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace kestrum {

namespace {

// Follows which device the user works with, application-wide.
class InputModeTracker : public QObject {
public:
    // Filtering on the application sees every object's events before they are delivered.
    explicit InputModeTracker(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

    bool keyboard = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        // A key that could be a shortcut arrives as ShortcutOverride before any KeyPress.
        case QEvent::ShortcutOverride:
            setKeyboard(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            setKeyboard(false);
            break;
        case QEvent::FocusIn:
            // Focus given by Tab or a shortcut counts as keyboard work also when no key event passed
            // here first (one sent by another program, or by a test).
            if (watched->isWidgetType()) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                    reason == Qt::ShortcutFocusReason)
                    setKeyboard(true);
                else if (reason == Qt::MouseFocusReason)
                    setKeyboard(false);
            }
            break;
        default:
            break;
        }
        // Events are only observed, never consumed.
        return false;
    }

private:
    void setKeyboard(bool on) {
        // Repaints happen only when the mode actually flips.
        if (keyboard == on)
            return;
        keyboard = on;
        // A few widgets draw the ring of a focused child around both (a session tab).
        if (QWidget* focus = QApplication::focusWidget()) {
            focus->update();
            if (QWidget* parent = focus->parentWidget())
                parent->update();
        }
    }
};

QPointer<InputModeTracker>& tracker() {
    // The guarded pointer turns null when the tracker is destroyed with the application, so
    // followInputMode can make a new one.
    static QPointer<InputModeTracker> instance;
    return instance;
}

} // namespace

void FocusRing::followInputMode() {
    // Without an application object nothing is created and keyboard mode stays off.
    if (!tracker() && qApp)
        tracker() = new InputModeTracker(qApp);
}

bool FocusRing::isKeyboardMode() {
    return tracker() && tracker()->keyboard;
}

bool FocusRing::shows(const QWidget& widget) {
    // A ring shows only on the focused widget, and only in keyboard mode.
    return isKeyboardMode() && widget.hasFocus();
}

const QColor& FocusRing::outerColor() {
    return KestrumTheme::warmPaper();
}

const QColor& FocusRing::innerColor() {
    return KestrumTheme::terminalBackground();
}

void FocusRing::paint(QPainter& painter, const QRectF& rect, qreal radius) {
    // Saved and restored so the caller's pen, brush and hints are untouched.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on the path, so insetting by half its width keeps the outer stroke inside
    // the rect.
    const qreal outerInset = outerWidth / 2;
    painter.setPen(QPen(outerColor(), outerWidth));
    painter.drawRoundedRect(rect.adjusted(outerInset, outerInset, -outerInset, -outerInset), radius, radius);
    // The inner stroke is centred half its width past the outer stroke's inner edge, so the two
    // touch without overlapping.
    const qreal innerInset = outerWidth + innerWidth / 2;
    // Reducing the radius by the outer width keeps the corners concentric; it never goes below 0.
    const qreal innerRadius = std::max<qreal>(0, radius - outerWidth);
    painter.setPen(QPen(innerColor(), innerWidth));
    painter.drawRoundedRect(rect.adjusted(innerInset, innerInset, -innerInset, -innerInset), innerRadius,
                            innerRadius);
    painter.restore();
}

} // namespace kestrum

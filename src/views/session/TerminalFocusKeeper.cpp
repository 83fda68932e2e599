#include "views/session/TerminalFocusKeeper.h"

#include "terminal/KestrumTerminalView.h"
#include "terminal/TerminalPane.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace kestrum {

TerminalFocusKeeper::TerminalFocusKeeper(QWidget& area, TerminalPane& pane)
    : QObject(&area), m_area(area), m_pane(pane) {
    // The press reaches its widget after Qt has moved the focus for it, and only the application
    // sees every widget's presses.
    qApp->installEventFilter(this);
}

bool TerminalFocusKeeper::takesFocusOnClick(const QWidget& widget) {
    // Qt's own walk: the first enabled widget up to the window that accepts focus by click.
    for (const QWidget* current = &widget; current; current = current->parentWidget()) {
        const QWidget* target = current->focusProxy() ? current->focusProxy() : current;
        if (current->isEnabled() && (target->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
            return true;
        if (current->isWindow())
            break;
    }
    return false;
}

bool TerminalFocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (!watched->isWidgetType())
        return false;
    const auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != m_area.window())
        return false;
    KestrumTerminalView* terminal = m_pane.terminalView();
    if (!terminal || !terminal->isVisible() || terminal == widget || terminal->isAncestorOf(widget))
        return false;
    if (!takesFocusOnClick(*widget))
        terminal->setFocus(Qt::MouseFocusReason);
    return false;
}

} // namespace kestrum

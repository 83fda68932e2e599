/*
 * Reports wheel movement over a terminal view to its program as mouse buttons 4 and 5, by
 * filtering wheel events on the view's viewport. An event that handle reports is consumed in
 * eventFilter and never reaches the view, so only unreported wheel movement scrolls the
 * scroll-back. The view and the watched viewport are both held through QPointer, so a destroyed
 * one reads as null.
 */
#include "TerminalWheelReporter.h"

#include "TerminalView.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrum {

TerminalWheelReporter::TerminalWheelReporter(QObject* parent) : QObject(parent) {}

TerminalWheelReporter::~TerminalWheelReporter() {
    if (m_watched)
        m_watched->removeEventFilter(this);
}

void TerminalWheelReporter::setTerminalView(TerminalView* view) {
    if (view == m_view)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_view = view;
    // Wheel events reach the scroll area's viewport.
    m_watched = view ? view->viewport() : nullptr;
    if (m_watched)
        m_watched->installEventFilter(this);
}

bool TerminalWheelReporter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched == m_watched && handle(*static_cast<QWheelEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

bool TerminalWheelReporter::handle(const QWheelEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    int delta = event.angleDelta().y();
    // X11 turns Alt+wheel into a horizontal movement; Alt+wheel must still report button 4 or 5.
    if (delta == 0 && (modifiers & Qt::AltModifier))
        delta = event.angleDelta().x();
    // A zero delta, no view, or reporting disallowed by the view all let the event go on to
    // scroll. So does reporting that the program left off.
    if (delta == 0 || !m_view || !m_view->allowsMouseReporting())
        return false;
    const TerminalView::LockedTerminal locked = m_view->lockedTerminal();
    TerminalEmulator& terminal = *locked;
    if (terminal.mouseMode() == TerminalEmulator::MouseMode::Off)
        return false;
    // Positions are in the viewport, the area the cells are drawn in; y grows downwards.
    const QSizeF size = m_view->viewport()->size();
    const QPointF position = event.position();
    if (position.x() < 0 || position.y() < 0 || position.x() > size.width() || position.y() > size.height())
        return false;

    const int columns = std::max(1, terminal.columns());
    const int rows = std::max(1, terminal.rows());
    // Cell size is the viewport divided by the grid, at least one pixel. An 800x480 viewport over
    // an 80x24 grid gives 10x20 cells, so (255, 47) is column 25, row 2. A point on the right edge
    // clamps to the last column.
    const double cellWidth = std::max(1.0, size.width() / columns);
    const double cellHeight = std::max(1.0, size.height() / rows);
    const int column = std::clamp(int(std::floor(position.x() / cellWidth)), 0, columns - 1);
    const int row = std::clamp(int(std::floor(position.y() / cellHeight)), 0, rows - 1);
    const int pixelX = std::clamp(int(std::floor(position.x())), 0, int(size.width()));
    const int pixelY = std::clamp(int(std::floor(position.y())), 0, int(size.height()));
    // Up is button 4 and down is button 5, with Shift, Alt and Control passed along.
    const int flags =
        TerminalEmulator::encodeMouseButton(delta > 0 ? 4 : 5, false, modifiers & Qt::ShiftModifier,
                                            modifiers & Qt::AltModifier, modifiers & Qt::ControlModifier);
    terminal.sendMouseEvent(flags, column, row, pixelX, pixelY);
    return true;
}

} // namespace kestrum

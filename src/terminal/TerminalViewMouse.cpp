// The terminal view's mouse, wheel, selection, clipboard and links.

#include "TerminalView.h"

#include "platform/SelectionRules.h"
#include "widgets/ContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QUrl>

#include <algorithm>

namespace kestrum {

namespace {

// Maps Qt's three main buttons to the numbers encodeMouseButton takes. Any other button gets 0,
// which handlePress neither reports nor uses for selection.
int buttonNumber(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

} // namespace

void TerminalView::scrollLines(int lines) {
    updateScrollBar();
    QScrollBar* bar = verticalScrollBar();
    // Positive counts move toward older lines, because they lower the scroll bar value.
    bar->setValue(bar->value() - lines);
}

void TerminalView::setMouseReportingAllowed(bool allowed) {
    m_mouseReportingAllowed = allowed;
}

bool TerminalView::isReportingMouse() const {
    // Reporting needs both the view's permission and a mouse mode that the running program turned
    // on.
    materialize();
    const std::lock_guard lock(m_terminalMutex);
    return m_mouseReportingAllowed && m_emulator->mouseMode() != TerminalEmulator::MouseMode::Off;
}

bool TerminalView::reportsPress(Qt::KeyboardModifiers modifiers) const {
    // Shift keeps a press for the view even while reporting, so selection stays reachable.
    if (!isReportingMouse() || (modifiers & Qt::ShiftModifier))
        return false;
    const std::lock_guard lock(m_terminalMutex);
    // X10 reports a press with Alt as a plain one, as xterm does; one with Control stays the view's.
    return m_emulator->mouseMode() != TerminalEmulator::MouseMode::Press ||
           !(modifiers & Qt::ControlModifier);
}

void TerminalView::setLinkReporting(LinkReporting reporting) {
    if (reporting == m_linkReporting)
        return;
    m_linkReporting = reporting;
    // Nothing else is done before materializing. Afterwards, a link found under the old setting is
    // dropped and the view repainted.
    if (!isMaterialized())
        return;
    setHoverLink(std::nullopt);
    m_hoverCell.reset();
    viewport()->update();
}

void TerminalView::setLinkHighlight(LinkHighlight highlight) {
    if (highlight == m_linkHighlight)
        return;
    m_linkHighlight = highlight;
    if (isMaterialized())
        viewport()->update();
}

qint64 TerminalView::lineOfVisibleRow(int row) const {
    const std::lock_guard lock(m_terminalMutex);
    return qint64(m_emulator->grid().scrollbackPushed()) + row - m_scrollOffset;
}

TerminalPoint TerminalView::cellAt(QPoint position) const {
    const std::lock_guard lock(m_terminalMutex);
    // Positions beyond the viewport clamp to the nearest row and column, which selection drags
    // past the edge rely on.
    const int row = std::clamp(position.y() / cellHeight(), 0, m_emulator->rows() - 1);
    const int column = std::clamp(position.x() / cellWidth(), 0, m_emulator->columns() - 1);
    return {lineOfVisibleRow(position.y() < 0 ? 0 : row), position.x() < 0 ? 0 : column};
}

TerminalPoint TerminalView::boundaryAt(QPoint position) const {
    const std::lock_guard lock(m_terminalMutex);
    const int row = position.y() < 0 ? 0 : std::clamp(position.y() / cellHeight(), 0, m_emulator->rows() - 1);
    // Rounds to the nearest cell edge, so the result runs from 0 to columns inclusive. With
    // 10-pixel cells, x = 14 gives 1 and x = 15 gives 2.
    const int column = std::clamp((position.x() + cellWidth() / 2) / cellWidth(), 0, m_emulator->columns());
    return {lineOfVisibleRow(row), position.x() < 0 ? 0 : column};
}

std::optional<TerminalLink> TerminalView::linkAt(QPoint position) const {
    materialize();
    const std::lock_guard lock(m_terminalMutex);
    // No link is found outside the viewport or while link reporting is off.
    if (m_linkReporting == LinkReporting::None || !viewport()->rect().contains(position))
        return std::nullopt;
    return TerminalLinks::linkAt(*m_emulator, TerminalLines(*m_emulator), cellAt(position),
                                 m_linkReporting == LinkReporting::Implicit);
}

void TerminalView::reportMouse(QPoint position, int flags) {
    const std::lock_guard lock(m_terminalMutex);
    // Sends both the cell and the pixel position, with negative coordinates pinned to 0.
    const int column = position.x() < 0 ? 0 : position.x() / cellWidth();
    const int row = position.y() < 0 ? 0 : position.y() / cellHeight();
    m_emulator->sendMouseEvent(flags, column, row, std::max(0, position.x()), std::max(0, position.y()));
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    handlePress(event);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A fast second press arrives as a double click, and both kinds go through handlePress, which
    // counts clicks itself.
    handlePress(event);
}

void TerminalView::handlePress(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    m_lastMousePosition = position;
    event->accept();
    // Under reporting, a mapped button is reported and remembered so that its release is reported
    // as well. The view does nothing else with the press.
    if (reportsPress(modifiers)) {
        if (const int button = buttonNumber(event->button())) {
            reportMouse(position,
                        TerminalEmulator::encodeMouseButton(button, false, false, modifiers & Qt::AltModifier,
                                                            modifiers & Qt::ControlModifier));
            m_reportedButtons |= event->button();
        }
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        pasteFromClipboard(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    const ulong time = event->timestamp();
    // A press counts as a repeat when it falls within the double-click interval and the drag
    // distance of the previous press.
    const bool repeated =
        m_clickCount > 0 &&
        time - m_lastPressTime <= ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
        (position - m_pressPosition).manhattanLength() <= QApplication::startDragDistance();
    // Click counts cycle 1, 2, 3, 1. A fourth quick click gives 3 % 3 + 1 = 1 and starts over with
    // character selection.
    m_clickCount = repeated ? m_clickCount % 3 + 1 : 1;
    m_lastPressTime = time;
    m_pressPosition = position;
    m_dragged = false;
    m_selecting = true;
    // Only a single click can open a link, and only if the release lands on the same link.
    m_pressLink = m_clickCount == 1 ? linkAt(position) : std::nullopt;

    const std::lock_guard lock(m_terminalMutex);
    const TerminalLines lines(*m_emulator);
    // Shift+click extends an existing selection. Marking it as dragged keeps the release from
    // opening a link.
    if (m_clickCount == 1 && (modifiers & Qt::ShiftModifier) && !isReportingMouse() && hasSelection()) {
        m_selection.extend(lines, m_selection.unit() == TerminalSelection::Unit::Character
                                      ? boundaryAt(position)
                                      : cellAt(position));
        m_dragged = true;
    } else if (m_clickCount == 1) {
        // Character selections run between cell edges; word and line selections start from the
        // cell that was clicked.
        m_selection.start(lines, boundaryAt(position), TerminalSelection::Unit::Character);
    } else {
        m_selection.start(lines, cellAt(position),
                          m_clickCount == 2 ? TerminalSelection::Unit::Word : TerminalSelection::Unit::Line);
    }
    viewport()->update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    m_lastMousePosition = position;
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // Nothing happens until the pointer has moved the drag distance away from the press.
        if (!m_dragged && (position - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragged = true;
        extendSelectionTo(position);
        // While the pointer is above or below the viewport, the timer keeps scrolling and
        // extending the selection.
        if (position.y() < 0 || position.y() >= viewport()->height()) {
            if (!m_autoScrollTimer.isActive())
                m_autoScrollTimer.start();
        } else {
            m_autoScrollTimer.stop();
        }
        return;
    }
    if (isReportingMouse()) {
        // The engine decides from the mode and the buttons it saw pressed whether this is reported.
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        int flags = TerminalEmulator::MouseMotion | 3;
        if (modifiers & Qt::AltModifier)
            flags |= TerminalEmulator::MouseMeta;
        if (modifiers & Qt::ControlModifier)
            flags |= TerminalEmulator::MouseControl;
        reportMouse(position, flags);
    }
    // Reached on every move that is not a selection drag, whether or not the move was reported.
    updateHover(position, event->modifiers());
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    event->accept();
    // A release whose press was reported is reported only if reporting is still on. It is consumed
    // either way, so it cannot end a selection or open a link.
    if (m_reportedButtons & event->button()) {
        m_reportedButtons &= ~event->button();
        if (isReportingMouse()) {
            reportMouse(position, TerminalEmulator::encodeMouseButton(buttonNumber(event->button()), true,
                                                                      false, modifiers & Qt::AltModifier,
                                                                      modifiers & Qt::ControlModifier));
        }
        return;
    }
    if (event->button() != Qt::LeftButton || !m_selecting)
        return;
    m_selecting = false;
    m_autoScrollTimer.stop();
    // A selection is offered as the primary selection. Otherwise a click without a drag opens the
    // pressed link, if the modifier it needs is held.
    if (hasSelection()) {
        publishSelection();
    } else if (!m_dragged && m_pressLink && linkModifierSatisfied(modifiers)) {
        const std::optional<TerminalLink> link = linkAt(position);
        if (link && *link == *m_pressLink)
            openLink(*link);
    }
    m_pressLink.reset();
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    // Reports to the child are the wheel reporter's, which sees the event first; here the wheel only
    // scrolls, whole notches at a time.
    int delta = event->angleDelta().y();
    // On X11 Qt turns Alt+wheel into a horizontal movement.
    if (delta == 0 && (event->modifiers() & Qt::AltModifier))
        delta = event->angleDelta().x();
    if (delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    // A change of direction drops the remainder, so it does not cancel the first movement the
    // other way.
    if ((m_wheelRemainder > 0) != (delta > 0))
        m_wheelRemainder = 0;
    m_wheelRemainder += delta;
    // 120 units make one notch. Deltas of 50, 50 and 50 give one notch with 30 left over; -130
    // gives -1 notch with -10 left, as division truncates toward zero.
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    if (notches != 0)
        scrollLines(notches * WheelLines);
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // The right button went to the child.
    if (event->reason() == QContextMenuEvent::Mouse && reportsPress(event->modifiers()))
        return;
    ContextMenu menu(*this, QStringLiteral("terminalContextMenu"));
    QAction* copy = menu.addAction(tr("Copy"), [this] { copySelection(); });
    copy->setObjectName(QStringLiteral("terminalCopyAction"));
    // Copy needs a selection, and Paste needs clipboard text.
    copy->setEnabled(hasSelection());
    QAction* paste = menu.addAction(tr("Paste"), [this] { pasteFromClipboard(); });
    paste->setObjectName(QStringLiteral("terminalPasteAction"));
    paste->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.menu().addSeparator();
    QAction* all = menu.addAction(tr("Select All"), [this] { selectAll(); });
    all->setObjectName(QStringLiteral("terminalSelectAllAction"));
    menu.popUp(event->globalPos());
}

bool TerminalView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        // Leaving the viewport ends any hover and restores the text cursor.
        setHoverLink(std::nullopt);
        m_hoverCell.reset();
        viewport()->setCursor(Qt::IBeamCursor);
    }
    return TerminalScrollArea::viewportEvent(event);
}

bool TerminalView::handleViewKey(QKeyEvent* event) {
    // Masking to four modifiers lets the comparisons below ignore keypad and other flags.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (key == Qt::Key_Control) {
        // Control pressed alone refreshes the hover as if held, and the key is not consumed.
        updateHover(m_lastMousePosition, event->modifiers() | Qt::ControlModifier);
        return false;
    }
    // These are the Ctrl+Shift shortcuts; other keys with these modifiers are left to the caller.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_C:
            copySelection();
            return true;
        case Qt::Key_V:
            pasteFromClipboard();
            return true;
        case Qt::Key_F:
            showFindBar();
            return true;
        case Qt::Key_A:
            selectAll();
            return true;
        default:
            return false;
        }
    }
    // Shift with the keypad's Insert or PageUp (its 0 or 9) is a key for the child, as in xterm.
    if (modifiers == Qt::ShiftModifier && !(event->modifiers() & Qt::KeypadModifier)) {
        switch (key) {
        case Qt::Key_Insert:
            pasteFromClipboard();
            return true;
        case Qt::Key_PageUp:
            // Shift+PageUp and Shift+PageDown scroll by one screen of rows.
            scrollLines(lockedTerminal()->rows());
            return true;
        case Qt::Key_PageDown:
            scrollLines(-lockedTerminal()->rows());
            return true;
        default:
            return false;
        }
    }
    return false;
}

void TerminalView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) {
        // When Control is released, the hover is refreshed without it.
        updateHover(m_lastMousePosition, event->modifiers() & ~Qt::ControlModifier);
    }
    TerminalScrollArea::keyReleaseEvent(event);
}

void TerminalView::extendSelectionTo(QPoint position) {
    const std::lock_guard lock(m_terminalMutex);
    const TerminalLines lines(*m_emulator);
    // Uses the same point choice as a press: cell edges for characters, whole cells for words and
    // lines.
    m_selection.extend(lines, m_selection.unit() == TerminalSelection::Unit::Character ? boundaryAt(position)
                                                                                       : cellAt(position));
    viewport()->update();
}

void TerminalView::autoScrollSelection() {
    const int y = m_lastMousePosition.y();
    // The timer stops itself once the selection ends or the pointer is back inside the viewport.
    if (!m_selecting || (y >= 0 && y < viewport()->height())) {
        m_autoScrollTimer.stop();
        return;
    }
    // Scrolls one line per tick toward the pointer. cellAt clamps the pointer onto the edge row,
    // so the selection follows the scroll.
    scrollLines(y < 0 ? 1 : -1);
    extendSelectionTo(m_lastMousePosition);
}

void TerminalView::publishSelection() {
    // The text is handed over as a callback rather than read now.
    if (hasSelection())
        selection::offerPrimary([this] { return selectedText(); });
}

QString TerminalView::selectedText() const {
    materialize();
    const std::lock_guard lock(m_terminalMutex);
    return m_selection.text(TerminalLines(*m_emulator));
}

void TerminalView::selectAll() {
    materialize();
    const std::lock_guard lock(m_terminalMutex);
    m_selection.selectAll(TerminalLines(*m_emulator));
    publishSelection();
    viewport()->update();
}

void TerminalView::clearSelection() {
    m_selection.clear();
    if (isMaterialized())
        viewport()->update();
}

void TerminalView::copySelection() {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void TerminalView::pasteFromClipboard(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // The selection clipboard is used only where the platform supports it, and empty text pastes
    // nothing.
    if (mode == QClipboard::Selection && !clipboard->supportsSelection())
        return;
    const QString text = clipboard->text(mode);
    if (!text.isEmpty())
        paste(text);
}

bool TerminalView::linkModifierSatisfied(Qt::KeyboardModifiers modifiers) const {
    const bool needsModifier = m_linkHighlight == LinkHighlight::HoverWithModifier ||
                               m_linkHighlight == LinkHighlight::AlwaysWithModifier;
    // Control is the modifier, and it is needed only in the two modes that name one.
    return !needsModifier || (modifiers & Qt::ControlModifier);
}

bool TerminalView::linksUnderlined(Qt::KeyboardModifiers modifiers) const {
    return linkModifierSatisfied(modifiers);
}

void TerminalView::updateHover(QPoint position, Qt::KeyboardModifiers modifiers) {
    const bool held = modifiers & Qt::ControlModifier;
    // Modes that depend on Control repaint when it flips, so underlines appear or vanish.
    if (held != m_linkModifierHeld && (m_linkHighlight == LinkHighlight::HoverWithModifier ||
                                       m_linkHighlight == LinkHighlight::AlwaysWithModifier))
        viewport()->update();
    m_linkModifierHeld = held;
    if (m_linkReporting == LinkReporting::None || !viewport()->rect().contains(position)) {
        setHoverLink(std::nullopt);
        m_hoverCell.reset();
    } else if (const TerminalPoint cell = cellAt(position); cell != m_hoverCell) {
        m_hoverCell = cell;
        setHoverLink(linkAt(position));
    }
    // The pointing hand shows only when a click would open the link: there is a link, the modifier
    // is held if needed, and mouse reporting is off.
    const bool pointing = m_hoverLink && linkModifierSatisfied(modifiers) && !isReportingMouse();
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TerminalView::setHoverLink(std::optional<TerminalLink> link) {
    // Equal links cause no repaint.
    if (link == m_hoverLink)
        return;
    m_hoverLink = std::move(link);
    viewport()->update();
}

void TerminalView::openLink(const TerminalLink& link) {
    const QUrl url(link.target);
    // Targets that are not valid URLs, or that carry no scheme, are not opened.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    QDesktopServices::openUrl(url);
}

} // namespace kestrum

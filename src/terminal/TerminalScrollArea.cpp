/*
 * Works as a scroll area on a bare QWidget whose viewport and vertical scroll bar are made only
 * when viewport() or verticalScrollBar() first asks, through the virtual frameRequested(). An
 * event filter routes the viewport's events to viewportEvent(), which hands the paint, input and
 * resize ones to the handlers through QWidget::event. The widget's own events take a separate path
 * in event(): resizes only lay out the frame, paints are swallowed and input is declined. The
 * scroll bar's value changes become deltas for scrollContentsBy().
 */
#include "TerminalScrollArea.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace kestrum {

TerminalScrollArea::TerminalScrollArea(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TerminalScrollArea::~TerminalScrollArea() {
    // Events the children get while QWidget deletes them must not reach a subclass that is gone.
    if (m_viewport)
        m_viewport->removeEventFilter(this);
}

// Const is cast away because making the frame changes the widget; afterwards the pointer is
// whatever frameRequested() left.
QWidget* TerminalScrollArea::viewport() const {
    if (!m_viewport)
        const_cast<TerminalScrollArea*>(this)->frameRequested();
    return m_viewport;
}

QScrollBar* TerminalScrollArea::verticalScrollBar() const {
    if (!m_scrollBar)
        const_cast<TerminalScrollArea*>(this)->frameRequested();
    return m_scrollBar;
}

void TerminalScrollArea::frameRequested() {
    makeFrame();
}

// The guard keeps repeated requests to one frame.
void TerminalScrollArea::makeFrame() {
    if (m_viewport)
        return;
    m_viewport = new QWidget(this);
    m_viewport->setObjectName(QStringLiteral("qt_scrollarea_viewport"));
    m_viewport->setBackgroundRole(QPalette::Base);
    m_viewport->setAutoFillBackground(true);
    // Clicks on the viewport give focus to this widget, so keys reach keyPressEvent here.
    m_viewport->setFocusProxy(this);
    m_viewport->installEventFilter(this);
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    // The range stays empty until a subclass sets one; m_scrollValue starts at 0 to match.
    m_scrollBar->setRange(0, 0);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &TerminalScrollArea::scrollBarMoved);
    setupFrame(*m_viewport, *m_scrollBar);
    layoutFrame();
    // Children made after this widget was shown do not show with it.
    if (isVisible()) {
        m_viewport->show();
        m_scrollBar->show();
    }
}

void TerminalScrollArea::setupFrame(QWidget&, QScrollBar&) {}

// The bar takes its hinted width, capped at the widget's, at the right edge and the viewport the
// rest; visualRect mirrors both for right-to-left. A 400-pixel widget and a 12-pixel bar give the
// bar x 388 to 399 and the viewport 0 to 387.
void TerminalScrollArea::layoutFrame() {
    if (!m_viewport)
        return;
    const QRect area = rect();
    const int barWidth = std::min(m_scrollBar->sizeHint().width(), area.width());
    const QRect bar(area.right() + 1 - barWidth, area.top(), barWidth, area.height());
    const QRect view(area.left(), area.top(), area.width() - barWidth, area.height());
    m_scrollBar->setGeometry(QStyle::visualRect(layoutDirection(), area, bar));
    // Keeps the bar above the viewport where they meet.
    m_scrollBar->raise();
    m_viewport->setGeometry(QStyle::visualRect(layoutDirection(), area, view));
}

// dy is old minus new: moving from 0 to 3 gives -3, so content moves up as the bar moves down.
void TerminalScrollArea::scrollBarMoved(int value) {
    const int dy = m_scrollValue - value;
    m_scrollValue = value;
    scrollContentsBy(0, dy);
}

void TerminalScrollArea::scrollContentsBy(int, int) {
    viewport()->update();
}

QSize TerminalScrollArea::sizeHint() const {
    return {256, 192};
}

QSize TerminalScrollArea::minimumSizeHint() const {
    const QSize bar = verticalScrollBar()->sizeHint();
    return {bar.width(), bar.height()};
}

bool TerminalScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (m_viewport && watched == m_viewport)
        return viewportEvent(event);
    return QWidget::eventFilter(watched, event);
}

// Events left out here return false and are handled by the viewport as usual; a layout request
// goes through event() so that the frame is laid out again.
bool TerminalScrollArea::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
        // This widget's own handlers, not a subclass's event(): they paint on and read the viewport.
        return QWidget::event(event);
    case QEvent::LayoutRequest:
        return this->event(event);
    default:
        return false; // the viewport's own
    }
}

bool TerminalScrollArea::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        // The viewport's resize is the one the handlers see.
        layoutFrame();
        return true;
    case QEvent::Paint:
        // The viewport and the scroll bar cover the widget.
        return true;
    // A menu asked for from the keyboard reaches the handler; a mouse one on the frame is ignored,
    // since mouse menus come through the viewport.
    case QEvent::ContextMenu:
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return QWidget::event(event);
        event->ignore();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // Propagated from the viewport, or on the frame itself: not for this widget.
        return false;
    // A style change can change the bar's width and a direction change swaps its side, so the
    // frame is laid out again.
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ApplicationLayoutDirectionChange:
    case QEvent::LayoutRequest:
        layoutFrame();
        return QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}

// Ignored keys are left for the parent to handle.
void TerminalScrollArea::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::MoveToPreviousPage) {
        verticalScrollBar()->triggerAction(QScrollBar::SliderPageStepSub);
    } else if (event == QKeySequence::MoveToNextPage) {
        verticalScrollBar()->triggerAction(QScrollBar::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_Up) {
        verticalScrollBar()->triggerAction(QScrollBar::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Down) {
        verticalScrollBar()->triggerAction(QScrollBar::SliderSingleStepAdd);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace kestrum

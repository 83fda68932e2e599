/*
 * Draws a main split view divider as a line filling its contents rectangle, and drives drags
 * itself. The press tells the split view a drag began, each move places the line where the split
 * view allows, and the release ends the drag. The grab margins make the handle wider than the
 * line; position() and the drag offset subtract the left margin so that both refer to the line.
 */
#include "views/window/TrackingSplitterHandle.h"

#include "views/kit/KestrumTheme.h"
#include "views/window/MainSplitView.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrum {

TrackingSplitterHandle::TrackingSplitterHandle(Qt::Orientation orientation, MainSplitView* parent)
    : QSplitterHandle(orientation, parent) {
    // The splitter widens a handle by its contents margins over the neighbouring panes.
    setContentsMargins(grabMargin, 0, grabMargin, 0);
}

MainSplitView* TrackingSplitterHandle::splitView() const {
    return static_cast<MainSplitView*>(splitter());
}

int TrackingSplitterHandle::divider() const {
    // The handle before the first pane stays hidden, so the handle before the workspace, at index
    // 1, is divider 0.
    return splitter()->indexOf(const_cast<TrackingSplitterHandle*>(this)) - 1;
}

int TrackingSplitterHandle::position() const {
    return geometry().x() + contentsMargins().left();
}

void TrackingSplitterHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(contentsRect(), KestrumTheme::border());
}

void TrackingSplitterHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    // Where on the line the press landed. Example: a press 3 px into the handle with a 2 px margin
    // gives 1, which each move subtracts so the line does not jump to the pointer.
    m_mouseOffset = qRound(event->position().x()) - contentsMargins().left();
    splitView()->beginDividerDrag();
}

void TrackingSplitterHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    MainSplitView* split = splitView();
    // The global position is mapped into the split view, so the result holds while the handle
    // itself moves.
    const int x = split->mapFromGlobal(event->globalPosition().toPoint()).x() - m_mouseOffset;
    moveSplitter(split->dividerPosition(divider(), x));
}

void TrackingSplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    splitView()->endDividerDrag();
}

} // namespace kestrum

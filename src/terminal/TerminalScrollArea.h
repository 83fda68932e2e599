#pragma once

#include <QWidget>

class QScrollBar;

namespace kestrum {

// The frame of a terminal view, made when first needed: a viewport, where the view paints and takes the
// mouse, and a vertical scroll bar beside it, always there so that scroll-back appearing never changes
// the column count. Until then the view is a bare widget: every session has a view from the start,
// and a session that is never shown or started keeps only that.
// It works as a scroll area does: the viewport's paint, mouse, wheel, context-menu and resize events
// reach this widget's own handlers (through viewportEvent()), in the viewport's coordinates; moving
// the scroll bar calls scrollContentsBy().
class TerminalScrollArea : public QWidget {
    Q_OBJECT
public:
    explicit TerminalScrollArea(QWidget* parent = nullptr);
    ~TerminalScrollArea() override;

    // Each asks for the frame (frameRequested()) when it is not made yet.
    QWidget* viewport() const;
    QScrollBar* verticalScrollBar() const;
    bool hasFrame() const { return m_viewport != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The frame is wanted: makes it. A subclass that needs more with it makes that, then the frame.
    virtual void frameRequested();
    // Makes the frame once, laid out and shown with this widget; setupFrame() sees its parts first.
    void makeFrame();
    virtual void setupFrame(QWidget& viewport, QScrollBar& scrollBar);

    virtual bool viewportEvent(QEvent* event);
    virtual void scrollContentsBy(int dx, int dy);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Page Up and Down and the up and down arrows move the scroll bar; other keys are ignored.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutFrame();
    void scrollBarMoved(int value);

    QWidget* m_viewport = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    int m_scrollValue = 0;
};

} // namespace kestrum

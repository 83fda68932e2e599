#pragma once

#include <QObject>
#include <QRect>

class QScreen;
class QWidget;

namespace kestrum {

// Keeps a new top-level window's frame (the window manager's title bar and borders) inside its screen's
// available area. The frame is known only once the window manager has framed the mapped window, so the
// window's first size, capped to the available area, can leave the frame taller than the screen (the
// more so at a large scale factor): it is made smaller, and moved, once the frame is known. Later moves
// are the user's and are left alone.
class FrameFit final : public QObject {
public:
    // How long after the window is shown its frame may still arrive.
    static constexpr int patienceMilliseconds = 5000;

    static void keepInScreen(QWidget& window);

    // The screen's available area in logical pixels, less one where the scale is fractional: its
    // size is rounded, and a window of that size could reach a device pixel past the screen.
    static QRect availableArea(const QScreen& screen);

    // Where the window's inside goes so that its frame (`frame` around `inside` now) fits `available`:
    // as large as it was, or as large as fits, and moved no more than it must.
    static QRect fittedInside(const QRect& frame, const QRect& inside, const QRect& available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FrameFit(QWidget& window);
    // Fits the frame once it is known; answers whether it was.
    bool fit();

    QWidget& m_window;
};

} // namespace kestrum

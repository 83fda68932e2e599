#pragma once

#include <QSplitterHandle>

namespace kestrum {

class MainSplitView;

// A divider of the main split view: drawn 1 px wide, but a few pixels wider to the pointer so that
// it can be grabbed. While the button is down it keeps to the split view's drag limits; the release
// always hands the new widths to the split view, also when the divider did not move.
class TrackingSplitterHandle final : public QSplitterHandle {
    Q_OBJECT
public:
    // Pixels on each side of the drawn line that still grab the divider.
    static constexpr int grabMargin = 2;

    TrackingSplitterHandle(Qt::Orientation orientation, MainSplitView* parent);

    // The split view's coordinate of this divider's line.
    int position() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MainSplitView* splitView() const;
    // 0 for the divider after the sidebar, 1 for the one before the inspector.
    int divider() const;

    int m_mouseOffset = 0;
    bool m_pressed = false;
};

} // namespace kestrum

#pragma once

#include <QColor>
#include <QWidget>

namespace kestrum {

// The product mark: a stylised "K" of two open strokes in warmPaper and an accent dot, on a square
// of side min(width, height) centred in the widget.
class KestrumMark : public QWidget {
    Q_OBJECT
public:
    explicit KestrumMark(const QColor& accentColor, QWidget* parent = nullptr);

    // The mark's square and its drawing, for a given space.
    static QRectF square(const QSizeF& space);
    static qreal lineWidth(qreal side);
    static QPointF dotCentre(const QRectF& square);
    static qreal dotDiameter(qreal side);
    static void paint(QPainter& painter, const QRectF& space, const QColor& accentColor);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QColor m_accentColor;
};

} // namespace kestrum

#pragma once

#include <QWidget>

namespace kestrum {

// The mark on a graphite rounded tile with a faint white outline, inset from the tile's edge.
class KestrumMarkTile : public QWidget {
    Q_OBJECT
public:
    KestrumMarkTile(qreal cornerRadius, qreal markInset, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const qreal m_cornerRadius;
    const qreal m_markInset;
};

} // namespace kestrum

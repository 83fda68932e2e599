#pragma once

#include <QWidget>

namespace kestrum {

// The product header at the top of the sidebar: the mark's tile, "Kestrum" and the tagline, with a
// hairline under it.
class BrandHeader : public QWidget {
    Q_OBJECT
public:
    explicit BrandHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestrum

#pragma once

#include <QWidget>

namespace kestrum {

// A 1-point line across its container in the border colour, between a header and what it heads.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestrum

#pragma once

#include <QWidget>

namespace kestrum {

// A hairline across a card between two of its rows, with 8 of room above and below it.
class CardSeparator : public QWidget {
    Q_OBJECT
public:
    static constexpr int room = 8;

    explicit CardSeparator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, 2 * room + 1}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestrum

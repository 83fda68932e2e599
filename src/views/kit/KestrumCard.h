#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace kestrum {

// The card container of the inspector: its content padded 12 on every edge across the whole
// width, on elevatedBackground with radius 8 and the inner half of a 1 px border stroke.
// Content that cannot grow sideways stays at the leading edge.
class KestrumCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 12;
    static constexpr qreal cornerRadius = 8;

    explicit KestrumCard(QWidget* parent = nullptr);

    // Takes the content (replacing and deleting any earlier one).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
};

} // namespace kestrum

#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kestrum {

// One line of plain text, cut with "…" at the tail or in the middle when it does not fit; the
// whole text is its accessible name.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // The text colour; without one, the palette's window text.
    void setTextColor(const QColor& color);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const Qt::TextElideMode m_mode;
    QString m_text;
    QString m_line;
    std::optional<QColor> m_color;
};

} // namespace kestrum

#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kestrum {

// Plain text wrapped to at most `maximumLines` lines. Text that needs more is cut once: in the
// middle (head and tail kept around one "…", for paths), at the tail, or at the head (from a word's
// start, where the end says most: a port), as much kept as fits.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(int maximumLines, Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // The text colour; without one, the palette's window text.
    void setTextColor(const QColor& color);
    void setElideMode(Qt::TextElideMode mode);
    // Where each line sits in the width: leading by default.
    void setAlignment(Qt::Alignment alignment);
    // The text as laid out at a width.
    QString shownText(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int lineCount(const QString& text, int width) const;
    // The narrowest width at which the text takes one line.
    int oneLineWidth() const;

    const int m_maximumLines;
    Qt::TextElideMode m_mode;
    QString m_text;
    std::optional<QColor> m_color;
    Qt::Alignment m_alignment = Qt::AlignLeading;
};

} // namespace kestrum

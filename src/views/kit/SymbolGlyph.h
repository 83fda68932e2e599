#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kestrum {

// One symbol image, drawn at its size in a fixed frame (the frame defaults to the symbol's size);
// without a colour of its own it takes the palette's window text.
class SymbolGlyph : public QWidget {
    Q_OBJECT
public:
    SymbolGlyph(const QString& name, int pixelSize, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    std::optional<QColor> color() const { return m_color; }
    void setColor(const QColor& color);
    // A frame of its own, e.g. a fixed-width column; the symbol is centred in it.
    void setFrame(const QSize& frame);

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    const int m_pixelSize;
    QSize m_frame;
    std::optional<QColor> m_color;
};

} // namespace kestrum

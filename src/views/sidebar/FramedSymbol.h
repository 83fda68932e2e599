#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kestrum {

// One symbol image on its own: the glyph at a pixel size, centred in a fixed frame, in its colour or
// else the text colour (dimmed while disabled).
class FramedSymbol : public QWidget {
    Q_OBJECT
public:
    FramedSymbol(const QString& name, int pixelSize, const QSize& frame, QWidget* parent = nullptr);

    const QString& symbol() const { return m_name; }
    void setSymbol(const QString& name);
    void setColor(const std::optional<QColor>& color);
    std::optional<QColor> color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    const int m_pixelSize;
    std::optional<QColor> m_color;
};

} // namespace kestrum

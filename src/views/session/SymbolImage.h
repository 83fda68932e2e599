#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kestrum {

// One symbol drawn at a pixel size, centred in a frame of its own (the symbol's size unless set).
class SymbolImage : public QWidget {
    Q_OBJECT
public:
    SymbolImage(const QString& name, int pixelSize, QWidget* parent = nullptr);

    const QString& symbol() const { return m_name; }
    void setSymbol(const QString& name);
    // The colour; without one, the palette's window text.
    void setColor(const QColor& color);
    std::optional<QColor> color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    const int m_pixelSize;
    std::optional<QColor> m_color;
};

} // namespace kestrum

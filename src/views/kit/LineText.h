#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QStringView>

class QPainter;

namespace kestrum {

// Single lines of plain text in one font, measured and drawn alike. A line of printable ASCII is
// drawn as one glyph run from a per-character table, without shaping (most of the cost of drawing a
// line, and code wants no ligatures), and only the characters inside the visible span are placed, so a
// long line costs what shows of it. Any other line goes through the font as usual.
class LineText {
public:
    // Without `unshapedAscii` every line is shaped (proportional text wants its kerning).
    explicit LineText(const QFont& font, bool unshapedAscii = true);

    const QFont& font() const { return m_font; }
    qreal ascent() const { return m_metrics.ascent(); }
    qreal height() const { return m_metrics.height(); }
    // The x of the character at `column` (the width of the text before it).
    qreal x(QStringView text, qsizetype column) const;
    qreal width(QStringView text) const { return x(text, text.size()); }
    // The column whose edge is nearest to `x`.
    qsizetype columnAt(QStringView text, qreal x) const;
    // Draws the line with its baseline's start at `origin`; `visibleLeft` and `visibleRight` bound
    // the span that can show, in the painter's coordinates.
    void draw(QPainter& painter, const QPointF& origin, QStringView text, qreal visibleLeft,
              qreal visibleRight) const;

private:
    bool isTabled(QStringView text) const;

    QFont m_font;
    QFontMetricsF m_metrics;
    QRawFont m_raw;
    bool m_tabled = false;
    quint32 m_glyphs[128] = {};
    qreal m_advances[128] = {};
};

} // namespace kestrum

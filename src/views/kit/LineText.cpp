/*
 * Measures, hit-tests and draws single lines of text in one font, choosing for each line between a
 * per-character table and the font's own shaping. When asked to, and when a raw font can be made,
 * the constructor fills glyph-index and advance tables for characters 0x20 through 0x7e. isTabled
 * lets a line use the tables only if every one of its characters lies in that range. x, columnAt
 * and draw each run that test on the whole line, so a line is measured and drawn along the same
 * path and both agree on its positions.
 */
#include "views/kit/LineText.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

namespace kestrum {

namespace {

constexpr char16_t firstPrintable = 0x20;
constexpr char16_t lastPrintable = 0x7e;

} // namespace

LineText::LineText(const QFont& font, bool unshapedAscii)
    : m_font(font), m_metrics(font), m_raw(unshapedAscii ? QRawFont::fromFont(font) : QRawFont()) {
    // Without unshapedAscii the raw font is default-constructed and invalid, so m_tabled stays
    // false and every line goes through the font.
    if (!m_raw.isValid())
        return;
    QString printable;
    for (char16_t c = firstPrintable; c <= lastPrintable; ++c)
        printable.append(QChar(c));
    const QList<quint32> glyphs = m_raw.glyphIndexesForString(printable);
    // Glyph indexes that cannot be paired one to one with characters would misalign the tables, so
    // they are left unused.
    if (glyphs.size() != printable.size())
        return;
    const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(glyphs);
    // Set before the loop: the loop may clear it, but it still fills every entry.
    m_tabled = true;
    for (qsizetype index = 0; index < glyphs.size(); ++index) {
        // Entry i holds character 0x20 + i; for example, i = 33 is 'A' (0x41).
        const char16_t c = printable[index].unicode();
        m_glyphs[c] = glyphs[index];
        m_advances[c] = advances[index].x();
        // A character the font lacks would need a fallback font: leave such text to the font.
        if (glyphs[index] == 0 && c != u' ')
            m_tabled = false;
    }
}

bool LineText::isTabled(QStringView text) const {
    if (!m_tabled)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= firstPrintable && c.unicode() <= lastPrintable; });
}

qreal LineText::x(QStringView text, qsizetype column) const {
    // Clamped, so column 10 on a four-character line measures all four characters, and a negative
    // column measures none.
    const QStringView before = text.first(std::clamp<qsizetype>(column, 0, text.size()));
    if (!isTabled(text))
        return m_metrics.horizontalAdvance(before.toString());
    qreal x = 0;
    for (QChar c : before)
        x += m_advances[c.unicode()];
    return x;
}

qsizetype LineText::columnAt(QStringView text, qreal x) const {
    if (isTabled(text)) {
        qreal left = 0;
        for (qsizetype column = 0; column < text.size(); ++column) {
            const qreal advance = m_advances[text[column].unicode()];
            // A click lands on the nearer edge: with advances of 8, x = 11 gives column 1 (11 < 8
            // + 4), and x = 12 gives column 2.
            if (x < left + advance / 2)
                return column;
            left += advance;
        }
        return text.size();
    }
    // The last column whose left edge is at or before x, then the nearer edge.
    const QString whole = text.toString();
    qsizetype low = 0;
    qsizetype high = whole.size();
    while (low < high) {
        // Rounding up means low = middle always moves forward: low 0 and high 1 give middle 1.
        const qsizetype middle = (low + high + 1) / 2;
        if (m_metrics.horizontalAdvance(whole.left(middle)) <= x)
            low = middle;
        else
            high = middle - 1;
    }
    // When low equals the size, x lies past the whole line and there is no right edge to compare.
    if (low < whole.size()) {
        const qreal left = m_metrics.horizontalAdvance(whole.left(low));
        const qreal right = m_metrics.horizontalAdvance(whole.left(low + 1));
        // At equal distance the left edge wins.
        if (x - left > right - x)
            ++low;
    }
    return low;
}

void LineText::draw(QPainter& painter, const QPointF& origin, QStringView text, qreal visibleLeft,
                    qreal visibleRight) const {
    if (text.isEmpty())
        return;
    if (!isTabled(text)) {
        painter.setFont(m_font);
        painter.drawText(origin, text.toString());
        return;
    }
    QList<quint32> glyphs;
    QList<QPointF> positions;
    qreal x = origin.x();
    for (QChar c : text) {
        const qreal advance = m_advances[c.unicode()];
        // Characters left of visibleLeft still add their advance, so the glyphs after them keep
        // their true x.
        if (x > visibleRight)
            break;
        // Spaces are advanced over but get no glyph.
        if (x + advance >= visibleLeft && c != u' ') {
            glyphs.append(m_glyphs[c.unicode()]);
            // Positions are taken relative to origin because drawGlyphRun is handed origin.
            positions.append(QPointF(x - origin.x(), 0));
        }
        x += advance;
    }
    // A line that lies wholly outside the span, or holds only spaces, draws nothing.
    if (glyphs.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(origin, run);
}

} // namespace kestrum

/*
 * Fits one font to a fixed grid of equal cells and paints terminal rows in two passes. setFont
 * measures the cell from the regular face, makes four faces whose letter spacing makes every glyph
 * advance exactly one cell, and empties every glyph cache; fitsCell and glyphOf then fill those
 * caches on first use, so painting mostly reads numbers back. paintBackground must run before
 * paintText for the same row: it resolves each cell's colours into m_foregrounds, which paintText
 * draws with, and sets m_decorated, which decides whether the underline and strike pass runs at
 * all.
 */
#include "TerminalRenderer.h"

#include "TerminalPalette.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrum {

void TerminalRenderer::setFont(const QFont& font) {
    QFont base = font;
    base.setKerning(false);
    // No ligatures: a terminal shows "->" as typed. Skipping shaping also makes plain text cheaper.
    base.setStyleStrategy(QFont::PreferNoShaping);
    // Spacing is reset to zero first so that the advance measured below is the font's own, not one
    // fitted to an earlier cell.
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QFontMetricsF metrics(base);
    // The advance of 'M' sets the cell width, rounded and at least 1: an advance of 7.2 gives a
    // 7-pixel cell, and the spacing set further down is then 7 - 7.2 = -0.2.
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    m_cellWidth = std::max(1, qRound(advance));
    // The height is rounded up so that ascent and descent both fit: 11.4 + 2.9 = 14.3 gives a
    // 15-pixel cell.
    m_cellHeight = std::max(1, int(std::ceil(metrics.ascent() + metrics.descent())));
    m_ascent = qRound(metrics.ascent());
    m_lineWidth = std::max(1, qRound(metrics.lineWidth()));
    // Clamped so that a line m_lineWidth thick still ends inside the cell: with a height of 15 and
    // a line width of 1, the offset is at most 14.
    m_underlineOffset =
        std::min(m_cellHeight - m_lineWidth, qRound(metrics.ascent() + metrics.underlinePos()));
    m_strikeOffset = qRound(metrics.ascent() - metrics.strikeOutPos());
    // Glyphs then advance exactly one cell, so a whole run lands on the grid.
    base.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    // Indexes match faceOf: bit 0 is bold and bit 1 italic, so face 3 is made from the bold face
    // with italic added.
    m_fonts[0] = base;
    m_fonts[1] = base;
    m_fonts[1].setBold(true);
    m_fonts[2] = base;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    // Every BMP character goes back to unknown; the size of this table is also what hasFont()
    // checks, so painting needs setFont to have run once.
    m_fitsCell.assign(0x10000, 0);
    m_asciiGlyphs.resize(m_fonts.size());
    for (size_t face = 0; face < m_fonts.size(); ++face) {
        // A base with its marks is shaped, so that the marks sit on the base in any font.
        m_clusterFonts[face] = m_fonts[face];
        m_clusterFonts[face].setStyleStrategy(QFont::PreferDefault);
        m_clusterFonts[face].setLetterSpacing(QFont::AbsoluteSpacing, 0);
        // The raw font comes from the fitted face; every glyph lookup and every glyph run goes
        // through it.
        m_rawFonts[face] = QRawFont::fromFont(m_fonts[face]);
        // UnknownGlyph rather than 0 marks an empty slot, because 0 is a valid answer meaning the
        // face has no glyph.
        m_asciiGlyphs[face].fill(UnknownGlyph);
        m_otherGlyphs[face].clear();
        // Looked up now because paintText uses it for each blank cell inside a run.
        m_spaceGlyphs[face] = lookUpGlyph(int(face), ' ');
    }
    // A family without a bold face gets its bold made up when text is drawn, but never in the glyphs of
    // its raw font: those are struck twice instead.
    for (const size_t face : {size_t(1), size_t(3)}) {
        // face & 2 maps bold (1) to regular (0) and bold italic (3) to italic (2); a raw bold font
        // with the same family and style name as that one is the plain face itself, so its runs
        // are drawn twice.
        const QRawFont& plain = m_rawFonts[face & 2];
        m_overstrike[face] = m_rawFonts[face].familyName() == plain.familyName() &&
                             m_rawFonts[face].styleName() == plain.styleName();
    }
    // Positions depend on the cell width, so paintText rebuilds them for the new one.
    m_glyphPositions.clear();
}

// Printable ASCII always takes the glyph path and characters above the BMP never do; the answer
// for other characters is measured once, in the regular face only. A character fits when that face
// has it and its advance is within half a pixel of the cell: with an 8-pixel cell, 8.3 fits and
// 8.6 does not.
bool TerminalRenderer::fitsCell(uint32_t character) {
    if (character >= 0x20 && character < 0x7f)
        return true;
    if (character >= 0x10000)
        return false;
    int8_t& known = m_fitsCell[character];
    if (known == 0) {
        const QFontMetricsF metrics(m_fonts[0]);
        const bool fits = metrics.inFontUcs4(character) &&
                          std::abs(metrics.horizontalAdvance(QChar(char16_t(character))) - m_cellWidth) < 0.5;
        known = fits ? 1 : -1;
    }
    return known > 0;
}

// The glyph of a character in one of the four fonts, or 0 when that font has none.
quint32 TerminalRenderer::glyphOf(int font, uint32_t character) {
    // ASCII uses a fixed table per face and everything else a hash; a 0 result is stored too, so a
    // character a face lacks is looked up only once.
    if (character < 0x80) {
        quint32& known = m_asciiGlyphs[size_t(font)][character];
        if (known == UnknownGlyph)
            known = lookUpGlyph(font, character);
        return known;
    }
    auto& others = m_otherGlyphs[size_t(font)];
    const auto found = others.constFind(character);
    if (found != others.cend())
        return *found;
    const quint32 glyph = lookUpGlyph(font, character);
    others.insert(character, glyph);
    return glyph;
}

// Gives 0 when the raw font is invalid, lacks the character, or maps it to anything but exactly
// one glyph; a character above the BMP is passed as its two surrogate units.
quint32 TerminalRenderer::lookUpGlyph(int font, uint32_t character) const {
    const QRawFont& raw = m_rawFonts[size_t(font)];
    if (!raw.isValid() || !raw.supportsCharacter(character))
        return 0;
    QChar units[2];
    int count = 0;
    if (QChar::requiresSurrogates(character)) {
        units[0] = QChar(QChar::highSurrogate(character));
        units[1] = QChar(QChar::lowSurrogate(character));
        count = 2;
    } else {
        units[0] = QChar(char16_t(character));
        count = 1;
    }
    quint32 glyphs[2] = {0, 0};
    int glyphCount = 2;
    if (!raw.glyphIndexesForChars(units, count, glyphs, &glyphCount) || glyphCount != 1)
        return 0;
    return glyphs[0];
}

// Reverse swaps the colours before Conceal copies the background into the foreground, so a
// reversed concealed cell's text takes its swapped background.
void TerminalRenderer::paintBackground(QPainter& painter, int y, int width, const TerminalCells& cells,
                                       int count, QRgb defaultForeground, QRgb defaultBackground) {
    painter.fillRect(QRect(0, y, width, m_cellHeight), QColor(defaultBackground));
    m_foregrounds.resize(size_t(count));
    m_backgrounds.resize(size_t(count));
    m_decorated = false;
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[size_t(column)];
        QRgb foreground = resolveColor(cell.foreground, defaultForeground);
        QRgb background = resolveColor(cell.background, defaultBackground);
        if (cell.has(TerminalCell::Reverse))
            std::swap(foreground, background);
        if (cell.has(TerminalCell::Conceal))
            foreground = background;
        m_foregrounds[size_t(column)] = foreground;
        m_backgrounds[size_t(column)] = background;
        // Remembered for paintText, which skips its decoration pass for rows where this stays
        // false.
        m_decorated = m_decorated || (cell.content & (TerminalCell::UnderlineMask | TerminalCell::Strike));
    }
    // Neighbouring cells with one background become one rectangle; cells with the default
    // background are skipped, since the row was filled with it above. Backgrounds A A B give one
    // rectangle two cells wide, then one a cell wide.
    for (int column = 0; column < count;) {
        const QRgb background = m_backgrounds[size_t(column)];
        int end = column + 1;
        while (end < count && m_backgrounds[size_t(end)] == background)
            ++end;
        if (background != defaultBackground)
            painter.fillRect(QRect(column * m_cellWidth, y, (end - column) * m_cellWidth, m_cellHeight),
                             QColor(background));
        column = end;
    }
}

void TerminalRenderer::paintText(QPainter& painter, int y, const TerminalCells& cells, int count,
                                 const QHash<uint32_t, QString>& clusters) {
    const qreal baseline = y + m_ascent;
    // Changing the painter's font or pen is not free: only when the next run needs another.
    int currentFont = -1;
    QRgb currentColor = 0;
    bool havePen = false;
    auto use = [&](int font, QRgb color) {
        if (font != currentFont) {
            painter.setFont(m_fonts[size_t(font)]);
            currentFont = font;
        }
        if (!havePen || color != currentColor) {
            painter.setPen(QColor(color));
            currentColor = color;
            havePen = true;
        }
    };
    // Positions only grow and are shared by all rows: column c sits at c * cellWidth with y 0, and
    // each run's draw point supplies the baseline.
    if (m_glyphPositions.size() < size_t(count))
        for (size_t column = m_glyphPositions.size(); column < size_t(count); ++column)
            m_glyphPositions.emplace_back(qreal(column) * m_cellWidth, 0);
    // Glyphs go in per column, so a run's glyphs and positions are both the slice starting at
    // runStart.
    m_glyphScratch.resize(size_t(count));
    int runStart = -1;
    int runEnd = 0; // past the last glyph that shows
    QRgb runColor = 0;
    int runFont = 0;
    // A run always holds at least one glyph, since it starts only with one; runEnd drops its
    // trailing blanks. An overstruck face is drawn a second time one pixel to the right.
    auto flush = [&] {
        if (runStart < 0)
            return;
        if (runEnd > runStart) {
            use(runFont, runColor);
            QGlyphRun glyphs;
            glyphs.setRawFont(m_rawFonts[size_t(runFont)]);
            glyphs.setRawData(m_glyphScratch.data() + runStart, m_glyphPositions.data() + runStart,
                              runEnd - runStart);
            painter.drawGlyphRun(QPointF(0, baseline), glyphs);
            if (m_overstrike[size_t(runFont)])
                painter.drawGlyphRun(QPointF(1, baseline), glyphs);
        }
        runStart = -1;
    };
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[size_t(column)];
        // A wide character is drawn from its head cell; its tail has nothing of its own.
        if (cell.has(TerminalCell::WideTail))
            continue;
        const uint32_t character = cell.character();
        // Blanks do not end a run, even if their colour differs, because they leave no ink; inside
        // a run they get the space glyph to keep the slice whole, without moving runEnd.
        if (character == 0 || character == ' ' || cell.has(TerminalCell::Conceal)) {
            if (runStart >= 0)
                m_glyphScratch[size_t(column)] = m_spaceGlyphs[size_t(runFont)];
            continue;
        }
        const int font = faceOf(cell);
        const QRgb color = m_foregrounds[size_t(column)];
        // Wide and cluster cells, characters that do not fit a cell, and characters the face lacks
        // (glyph 0) are each drawn on their own with drawText.
        const quint32 glyph = cell.has(TerminalCell::Wide | TerminalCell::Cluster) || !fitsCell(character)
                                  ? 0
                                  : glyphOf(font, character);
        if (glyph != 0) {
            if (runStart < 0 || runColor != color || runFont != font) {
                flush();
                runStart = column;
                runColor = color;
                runFont = font;
            }
            m_glyphScratch[size_t(column)] = glyph;
            runEnd = column + 1;
            continue;
        }
        // The open run is drawn first so that text is painted left to right.
        flush();
        QString text;
        use(font, color);
        // The cluster's text is looked up by the cell's character; the shaped face replaces the
        // one use() set, and currentFont goes to -1 so the next run sets its grid face again.
        if (cell.has(TerminalCell::Cluster)) {
            text = clusters.value(character);
            painter.setFont(m_clusterFonts[size_t(font)]);
            currentFont = -1;
        } else {
            const auto ucs4 = char32_t(character);
            text = QString::fromUcs4(&ucs4, 1);
        }
        painter.drawText(QPointF(column * m_cellWidth, baseline), text);
    }
    flush();

    // Relies on paintBackground having been called for these same cells.
    if (!m_decorated)
        return;
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[size_t(column)];
        const int underline = cell.underline();
        if (underline == 0 && !cell.has(TerminalCell::Strike))
            continue;
        const QColor color(m_foregrounds[size_t(column)]);
        const int x = column * m_cellWidth;
        const int cellWidth = cell.has(TerminalCell::Wide) ? 2 * m_cellWidth : m_cellWidth;
        if (underline > 0) {
            painter.fillRect(QRect(x, y + m_underlineOffset, cellWidth, m_lineWidth), color);
            // The second line of a double underline sits two line widths above the first: with an
            // offset of 14 and a width of 1, lines are at y + 14 and y + 12.
            if (underline >= 2)
                painter.fillRect(QRect(x, y + m_underlineOffset - 2 * m_lineWidth, cellWidth, m_lineWidth),
                                 color);
        }
        if (cell.has(TerminalCell::Strike))
            painter.fillRect(QRect(x, y + m_strikeOffset, cellWidth, m_lineWidth), color);
    }
}

} // namespace kestrum

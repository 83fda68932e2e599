#pragma once

#include "TerminalCell.h"

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QRgb>
#include <QString>

#include <array>
#include <vector>

class QPainter;

namespace kestrum {

// Draws rows of cells on a grid of equal cells: the four faces of one font fitted to the cell, and the
// glyph of each character in each face, looked up once, so that painting a row shapes nothing.
// Text goes in runs of equal colour and face from the glyphs at the cells' positions; characters that
// do not fit one cell, or that a face lacks, are drawn on their own.
class TerminalRenderer {
public:
    // Regular, bold, italic, bold italic: the index of a cell's face.
    static int faceOf(const TerminalCell& cell) {
        return (cell.has(TerminalCell::Bold) ? 1 : 0) | (cell.has(TerminalCell::Italic) ? 2 : 0);
    }

    // Measures the cell and fits the faces to it; forgets every glyph looked up before.
    void setFont(const QFont& font);
    bool hasFont() const { return m_fitsCell.size() == 0x10000; }

    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int ascent() const { return m_ascent; }
    int underlineOffset() const { return m_underlineOffset; }
    int lineWidth() const { return m_lineWidth; }
    // The face as drawn, its spacing fitted to the cell.
    const QFont& face(int index) const { return m_fonts[size_t(index)]; }
    // The same face shaped: for a base character with its combining marks.
    const QFont& clusterFace(int index) const { return m_clusterFonts[size_t(index)]; }

    // A row's first pass: fills the row at y, width wide, with the default background and the cells'
    // own backgrounds, and resolves each of the first count cells' colours (reverse and concealed
    // included) for what is drawn over it.
    void paintBackground(QPainter& painter, int y, int width, const TerminalCells& cells, int count,
                         QRgb defaultForeground, QRgb defaultBackground);
    // The text colour of each cell of the row whose background was painted last.
    const std::vector<QRgb>& foregrounds() const { return m_foregrounds; }
    // The row's second pass: its text, underlines and strike-through, in the colours resolved for it.
    void paintText(QPainter& painter, int y, const TerminalCells& cells, int count,
                   const QHash<uint32_t, QString>& clusters);

private:
    bool fitsCell(uint32_t character);
    quint32 glyphOf(int font, uint32_t character);
    quint32 lookUpGlyph(int font, uint32_t character) const;

    std::array<QFont, 4> m_fonts;          // regular, bold, italic, bold italic
    std::array<QFont, 4> m_clusterFonts{}; // the same, shaped: for characters with combining marks
    std::array<bool, 4> m_overstrike{};    // a bold font without a bold face of its own
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_underlineOffset = 14;
    int m_strikeOffset = 8;
    int m_lineWidth = 1;
    std::vector<int8_t> m_fitsCell; // per BMP character: 0 unknown, 1 draws in its cell, -1 not
    static constexpr quint32 UnknownGlyph = ~0u;
    std::array<QRawFont, 4> m_rawFonts;
    std::vector<std::array<quint32, 128>> m_asciiGlyphs; // per face, made with the font
    std::array<QHash<uint32_t, quint32>, 4> m_otherGlyphs;
    std::array<quint32, 4> m_spaceGlyphs{};
    std::vector<QPointF> m_glyphPositions; // one per column, on the cell grid
    std::vector<quint32> m_glyphScratch;
    std::vector<QRgb> m_foregrounds;
    std::vector<QRgb> m_backgrounds;
    bool m_decorated = false; // the row has underlined or struck-through cells
};

} // namespace kestrum

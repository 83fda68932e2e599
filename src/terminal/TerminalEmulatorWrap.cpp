// The wrap pending at the cursor, as xterm keeps it (see TerminalPendingWrap): ended by the controls that
// end it there, kept through the rest, put aside while autowrap is off, and saved with the cursor.
#include "TerminalEmulator.h"

namespace kestrum {

namespace {

void writeToEngine(VTerm* vterm, const QByteArray& bytes) {
    vterm_input_write(vterm, bytes.constData(), size_t(bytes.size()));
}

} // namespace

// The width of the glyph whose wrap the engine holds pending at the cursor, or 0: a glyph filled the row
// to its last column, the cursor stayed on it and autowrap is on.
int TerminalEmulator::pendingWrapWidth() const {
    if (!m_fastPath.engineInput().autowrap())
        return 0;
    return m_wrap.edgeWidth(m_cursorRow, m_cursorColumn, m_grid.columns());
}

// The engine's wrap pending at the cursor again, as a glyph of that width at the edge leaves it: it prints
// one there that the screen never sees.
void TerminalEmulator::restorePendingWrap(int width) {
    // A double-width line would have the engine wrap the glyph itself.
    if (m_cursorColumn != m_grid.columns() - width ||
        (m_engineDoubleLines && vterm_state_get_lineinfo(m_state, m_cursorRow)->doublewidth))
        return;
    m_ghostGlyph = true;
    const QByteArrayView glyph = width == 2 ? QByteArrayView("\xe4\xb8\x80") : QByteArrayView("X");
    m_fastPath.write(glyph.data(), size_t(glyph.size()));
    m_ghostGlyph = false;
}

bool TerminalEmulator::mayHavePendingWrap() const {
    return m_wrap.marginRow >= 0 || m_wrap.narrowRow >= 0 || m_wrap.lastGlyphEnd >= m_grid.columns();
}

// A control that ends the wrap in xterm went to the engine: whatever wrap is pending ends there.
void TerminalEmulator::pendingWrapEnded() {
    m_wrap.marginRow = -1;
    const bool engineWrap = m_wrap.edgeWidth(m_cursorRow, m_cursorColumn, m_grid.columns()) > 0 ||
                            m_wrap.atNarrow(m_cursorRow, m_cursorColumn);
    if (m_wrap.lastGlyphEnd >= m_grid.columns())
        m_wrap.lastGlyphEnd = -1;
    m_wrap.narrowRow = -1;
    if (engineWrap && m_fastPath.engineInput().autowrap())
        endEngineWrap();
}

// Any cursor move ends the engine's wrap, even one onto where the cursor stands (which it reports to
// nobody).
void TerminalEmulator::endEngineWrap() {
    writeToEngine(m_vterm, "\x1b[" + QByteArray::number(m_cursorColumn + 1) + 'G');
}

// A wide glyph that reaches the screen's edge leaves the engine's cursor on its first half, and xterm's on
// its second, where controls that follow act from: the engine's goes there too, with its wrap pending
// (autowrap on).
void TerminalEmulator::textWritten() {
    const int columns = m_grid.columns();
    if (m_wrap.lastGlyphEnd != columns || m_wrap.lastGlyphRow != m_cursorRow ||
        m_cursorColumn != columns - 2 || !m_grid.cell(m_cursorRow, m_cursorColumn).has(TerminalCell::Wide))
        return;
    if (m_engineDoubleLines && vterm_state_get_lineinfo(m_state, m_cursorRow)->doublewidth)
        return;
    writeToEngine(m_vterm, "\x1b[" + QByteArray::number(columns) + 'G');
    if (!m_fastPath.engineInput().autowrap())
        return;
    m_ghostGlyph = true;
    vterm_input_write(m_vterm, "X", 1);
    m_ghostGlyph = false;
}

// Autowrap off puts a pending wrap aside (the engine would take it anyway); on again before anything
// ended it, the wrap is back. A glyph that reaches the edge or the right margin meanwhile leaves one too.
void TerminalEmulator::autowrapChanged(bool on) {
    const int width = m_wrap.edgeWidth(m_cursorRow, m_cursorColumn, m_grid.columns());
    if (!on) {
        if (!m_wrap.aside && width > 0)
            endEngineWrap();
        m_wrap.aside = true;
        return;
    }
    if (!m_wrap.aside)
        return;
    m_wrap.aside = false;
    if (width > 0)
        restorePendingWrap(width);
}

TerminalPendingWrap::Saved TerminalEmulator::savePendingWrap() const {
    TerminalPendingWrap::Saved saved;
    saved.row = m_cursorRow;
    saved.column = m_cursorColumn;
    saved.edgeWidth = m_wrap.edgeWidth(m_cursorRow, m_cursorColumn, m_grid.columns());
    saved.margin = m_wrap.atMargin(m_cursorRow, m_cursorColumn);
    return saved;
}

// A saved wrap comes back only with the cursor where it was saved; without autowrap it is put aside.
void TerminalEmulator::restoreSavedWrap(const TerminalPendingWrap::Saved& saved) {
    if (m_cursorRow != saved.row || m_cursorColumn != saved.column)
        return;
    if (saved.edgeWidth > 0) {
        if (m_fastPath.engineInput().autowrap()) {
            restorePendingWrap(saved.edgeWidth);
        } else {
            m_wrap.lastGlyphRow = m_cursorRow;
            m_wrap.lastGlyphEnd = m_grid.columns();
        }
    } else if (saved.margin && m_margins.columnMargins() && m_cursorColumn == m_margins.right - 1) {
        m_wrap.marginRow = m_cursorRow;
        m_wrap.marginColumn = m_cursorColumn;
    }
}

} // namespace kestrum

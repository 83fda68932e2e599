// The cursor and the margins as xterm has them, where libvterm 0.1.4 goes its own way: CSI s saves the
// cursor unless left and right margins can be set, margins that do not fit are ignored, a restored cursor
// stays where it was saved but for the bottom and right margins, with its pending wrap and character
// sets, DECSTR and DECALN reset the margins, and text, relative moves, carriage returns, backspaces, line
// feeds, tabs and line inserts and deletes mind the margins. Everything here passes the engine sequences it
// reads as xterm's; the margins it holds are kept alongside (m_marginTop and the others).
#include "TerminalEmulator.h"

#include <algorithm>

namespace kestrum {

namespace {

QByteArray cursorPosition(int row, int column) {
    return "\x1b[" + QByteArray::number(row + 1) + ';' + QByteArray::number(column + 1) + 'H';
}

QByteArray repeatedControl(QByteArrayView control, int times) {
    QByteArray out;
    out.reserve(qsizetype(times) * control.size());
    for (int time = 0; time < times; ++time)
        out += control;
    return out;
}

} // namespace

VTermPos TerminalEmulator::engineCursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    return position;
}

// A DEC mode as the engine has it (origin mode: the scan's may run ahead of the engine's).
bool TerminalEmulator::engineDecMode(int mode) {
    QByteArray answer;
    const QByteArray query = "\x1b[?" + QByteArray::number(mode) + "$p";
    m_capturedOutput = &answer;
    vterm_input_write(m_vterm, query.constData(), size_t(query.size()));
    m_capturedOutput = nullptr;
    return answer.contains(";1$y");
}

// The width of the glyph whose wrap the engine holds pending at the cursor, or 0: a glyph filled the row
// to its last column, the cursor stayed on it (on the first half of a wide one) and autowrap is on.
int TerminalEmulator::pendingWrapWidth() {
    const int width = m_grid.columns() - m_cursorColumn;
    if (m_lastGlyphRow != m_cursorRow || m_lastGlyphEnd < m_grid.columns() || width < 1 || width > 2)
        return 0;
    return engineDecMode(7) ? width : 0;
}

// The engine's wrap pending at the cursor again, as a glyph of that width at the edge leaves it: it prints
// one there that the screen never sees.
void TerminalEmulator::restorePendingWrap(int width) {
    // A double-width line would have the engine wrap the glyph itself.
    if (m_cursorColumn != m_grid.columns() - width ||
        (m_engineDoubleLines && vterm_state_get_lineinfo(m_state, m_cursorRow)->doublewidth))
        return;
    m_ghostGlyph = true;
    pass(width == 2 ? QByteArrayView("\xe4\xb8\x80") : QByteArrayView("X"));
    m_ghostGlyph = false;
}

// What xterm saves with the cursor beside what the engine saves: the wrap pending there, the character
// sets and the shift.
void TerminalEmulator::saveCursorExtras() {
    m_savedExtras.wrapWidth = pendingWrapWidth();
    m_savedExtras.marginWrap = m_marginWrapRow == m_cursorRow && m_marginWrapColumn == m_cursorColumn;
    m_savedExtras.wrapRow = m_cursorRow;
    m_savedExtras.wrapColumn = m_cursorColumn;
    const TerminalEngineInput& input = m_fastPath.engineInput();
    for (int set = 0; set < 4; ++set)
        m_savedExtras.designations[set] = input.designation(set);
    m_savedExtras.shift = input.shift();
}

void TerminalEmulator::restoreCharsets(const char (&designations)[4], int shift) {
    const TerminalEngineInput& input = m_fastPath.engineInput();
    QByteArray sequence;
    for (int set = 0; set < 4; ++set) {
        const char now = input.designation(set);
        const char wanted = designations[set];
        // Only a reset brings back the engine's first UTF-8, whose ASCII shows as ASCII by name does.
        if (now == wanted || (wanted == 0 && now == 'B'))
            continue;
        sequence += '\x1b';
        sequence += char('(' + set);
        sequence += wanted == 0 ? 'B' : wanted;
    }
    if (input.shift() != shift) {
        static constexpr const char* Shifts[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
        sequence += Shifts[std::clamp(shift, 0, 3)];
    }
    if (!sequence.isEmpty())
        pass(sequence);
}

// DECSTR, which the engine does not read: what xterm resets goes to the engine as the sequences that reset
// each, and the cursor stays where it stands, with a wrap pending there. The saved cursor becomes the
// defaults (see restoreCursor).
void TerminalEmulator::softReset() {
    const int wrap = pendingWrapWidth();
    const VTermPos at = engineCursor();
    const bool marginWrap = m_marginWrapRow == at.row && m_marginWrapColumn == at.col;
    pass("\x1b[?6l\x1b[s\x1b[?69l\x1b[r\x1b[4l\x1b[?7h");
    m_engineInsertMode = false;
    resetMargins();
    restoreCharsets({}, 0);
    pass(cursorPosition(at.row, at.col));
    if (wrap > 0)
        restorePendingWrap(wrap);
    if (marginWrap) {
        m_marginWrapRow = at.row;
        m_marginWrapColumn = at.col;
    }
    m_savedExtras = {};
}

// DECALN resets the margins and origin mode and homes the cursor in xterm (DECLRMM stays); the engine
// only fills the screen.
void TerminalEmulator::alignScreen() {
    pass("\x1b[?6l\x1b[s\x1b[r\x1b[H");
    m_scanner.setOriginMode(false);
    resetMargins();
}

// BS stops at the left margin in xterm; the engine goes on to the first column.
void TerminalEmulator::backspaceWithinMargins() {
    if (engineCursor().col != m_marginLeft)
        pass("\b");
}

void TerminalEmulator::resetMargins() {
    m_marginTop = 0;
    m_marginBottom = m_grid.rows();
    m_marginLeft = 0;
    m_marginRight = m_grid.columns();
    updateScannerMargins();
}

void TerminalEmulator::updateScannerMargins() {
    const bool rows = m_marginTop > 0 || m_marginBottom < m_grid.rows();
    const bool columns = m_marginLeft > 0 || m_marginRight < m_grid.columns();
    m_scanner.setMargins(rows, columns, m_marginLeft > 0);
    updateMarginText();
}

void TerminalEmulator::updateMarginText() {
    m_textWithinMargins = m_scanner.leftRightMode() && (m_marginLeft > 0 || m_marginRight < m_grid.columns());
}

// A glyph under left and right margins, where xterm wraps text that reaches the right margin from between
// the margins, and text that reaches the screen's edge from right of them, to the left margin of the next
// line; that line feed scrolls at the bottom margin only from between the margins. The engine wraps at the
// edge to the first column: it is given the wrap here, and moved back onto the right margin by a glyph
// that ends there.
void TerminalEmulator::printWithinMargins(const char* glyph, size_t length) {
    const auto write = [this](QByteArrayView bytes) { m_fastPath.write(bytes.data(), size_t(bytes.size())); };
    VTermPos at = engineCursor();
    bool wrap = (m_marginWrapRow == at.row && m_marginWrapColumn == at.col) || pendingWrapWidth() > 0;
    for (;;) {
        if (wrap) {
            const bool inside = insideColumnMargins(at.col);
            write("\r");
            if (at.row != m_marginBottom - 1 || inside)
                write("\x1b"
                      "D");
            if (m_marginLeft > 0)
                write(QByteArray("\x1b[" + QByteArray::number(m_marginLeft) + 'C'));
            at = engineCursor();
        }
        // A wide glyph in the last column before the right margin does not fit: xterm wraps it whole. What
        // it covered past the margin comes back, and it goes again after the wrap.
        const int right = m_marginRight;
        const bool mayNotFit = !wrap && at.col == right - 1 && right < m_grid.columns() &&
                               static_cast<unsigned char>(glyph[0]) >= 0xe1 && !m_engineInsertMode &&
                               unsigned(at.row) < unsigned(m_grid.rows());
        TerminalCell covered[2];
        if (mayNotFit)
            std::copy_n(m_grid.line(at.row).cells.begin() + right - 1, 2, covered);
        write(QByteArrayView(glyph, qsizetype(length)));
        const VTermPos after = engineCursor();
        if (mayNotFit && m_lastGlyphRow == at.row && m_lastGlyphEnd == at.col + 2 && engineDecMode(7)) {
            std::copy_n(covered, 2, m_grid.line(at.row).cells.begin() + right - 1);
            m_grid.markDirty(at.row);
            // Back onto the margin; at the screen's edge the engine's own wrap is pending there instead.
            if (after.col > at.col)
                write(QByteArray("\x1b[" + QByteArray::number(after.col - at.col) + 'D'));
            wrap = true;
            continue;
        }
        if (at.col < right && after.row == at.row && after.col >= right) {
            write(QByteArray("\x1b[" + QByteArray::number(after.col - right + 1) + 'D'));
            if (engineDecMode(7)) {
                m_marginWrapRow = after.row;
                m_marginWrapColumn = right - 1;
            }
        }
        return;
    }
}

// DECSLRM as xterm reads it: a missing or zero left is the first column, a missing, zero or too large
// right the last; a pair with the left margin not before the right one is ignored, the cursor too.
void TerminalEmulator::setLeftRightMargins() {
    const int columns = m_grid.columns();
    const int left = std::max(1, m_scanner.parameter(0));
    int right = m_scanner.parameter(1);
    if (right == 0 || right > columns)
        right = columns;
    if (left >= right)
        return;
    pass(QByteArray("\x1b[" + QByteArray::number(left) + ';' + QByteArray::number(right) + 's'));
    m_marginLeft = left - 1;
    m_marginRight = right;
    updateScannerMargins();
}

// xterm's left and right margins go with DECLRMM; the engine keeps them for the next time it is set.
void TerminalEmulator::leftRightModeChanged() {
    if (m_scanner.leftRightMode() || (m_marginLeft == 0 && m_marginRight == m_grid.columns()))
        return;
    // Setting them homes the engine's cursor: it goes back after (the engine's wrap pending there is lost,
    // one at the right margin stays).
    const VTermPos at = engineCursor();
    const bool origin = engineOriginMode();
    const int marginWrapRow = m_marginWrapRow;
    pass("\x1b[s");
    m_marginLeft = 0;
    m_marginRight = m_grid.columns();
    updateScannerMargins();
    const int row = origin ? std::clamp(at.row, m_marginTop, m_marginBottom - 1) - m_marginTop : at.row;
    pass(cursorPosition(row, at.col));
    if (marginWrapRow == at.row && m_cursorRow == at.row && m_cursorColumn == at.col)
        m_marginWrapRow = marginWrapRow;
}

// CUU, CUD, CNL and CPL stop at the top and bottom margins when the cursor starts between them, CUF and
// CUB at the left and right ones, in xterm; the engine bounds them by the margins only in origin mode,
// where it keeps the cursor between them anyway.
void TerminalEmulator::moveWithinMargins() {
    const char final = m_scanner.finalByte();
    const bool absolute = final == 'G' || final == '`' || final == 'H' || final == 'f' || final == 'd';
    // Even to where the cursor stands already, no wrap stays pending at the right margin.
    if (absolute)
        m_marginWrapRow = -1;
    if ((final == 'G' || final == '`') && m_scanner.leftRightMode() && engineOriginMode()) {
        // CHA and HPA count from the left margin in origin mode, as CUP does in the engine too.
        const int column =
            std::min(m_marginLeft + std::max(1, m_scanner.parameter(0)) - 1, m_marginRight - 1);
        pass(cursorPosition(engineCursor().row - m_marginTop, column - m_marginLeft));
        return;
    }
    if (absolute || engineOriginMode()) {
        m_scanner.appendRewritten(m_rewritten);
        pass(m_rewritten);
        return;
    }
    const VTermPos at = engineCursor();
    const int count = std::max(1, m_scanner.parameter(0));
    const bool leftRight = m_scanner.leftRightMode();
    const int left = leftRight ? m_marginLeft : 0;
    const int right = leftRight ? m_marginRight : m_grid.columns();
    int row = at.row;
    int column = at.col;
    switch (final) {
    case 'A':
    case 'F':
        row = std::max(at.row - count, at.row < m_marginTop ? 0 : m_marginTop);
        break;
    case 'B':
    case 'E':
        row = std::min(at.row + count, at.row >= m_marginBottom ? m_grid.rows() - 1 : m_marginBottom - 1);
        break;
    case 'C':
        column = std::min(at.col + count, at.col >= right ? m_grid.columns() - 1 : right - 1);
        break;
    case 'D':
        column = std::max(at.col - count, at.col < left ? 0 : left);
        break;
    default:
        break;
    }
    // CNL and CPL end with a carriage return, which goes to the left margin from anywhere past it.
    if (final == 'E' || final == 'F')
        column = at.col >= left ? left : 0;
    pass(cursorPosition(std::clamp(row, 0, m_grid.rows() - 1), std::clamp(column, 0, m_grid.columns() - 1)));
}

// CR goes to the left margin in xterm, in origin mode or from anywhere past the margin; the engine goes to
// the first column.
void TerminalEmulator::returnToMargin(int column) {
    pass("\r");
    if (m_marginLeft > 0 && (column >= m_marginLeft || engineOriginMode()))
        pass(QByteArray("\x1b[" + QByteArray::number(m_marginLeft) + 'C'));
}

bool TerminalEmulator::insideColumnMargins(int column) const {
    return column >= m_marginLeft && column < m_marginRight;
}

// LF, VT, FF, IND and NEL scroll at the bottom margin in xterm only with the cursor between the left and
// right margins; outside them the cursor stays (and no wrap stays pending). NEL, and the others in newline
// mode, then return as CR does. The engine scrolls from any column, and returns to the first one.
void TerminalEmulator::lineFeedWithinMargins() {
    const VTermPos at = engineCursor();
    const char control = m_scanner.finalByte();
    if (at.row != m_marginBottom - 1 || insideColumnMargins(at.col))
        pass("\x1b"
             "D");
    else if (at.col > 0)
        pass("\b\x1b[C");
    if (control == 'E' || (control != 'D' && m_scanner.newlineMode()))
        returnToMargin(at.col);
}

// RI scrolls at the top margin in xterm only with the cursor between the left and right margins.
void TerminalEmulator::reverseIndexWithinMargins() {
    const VTermPos at = engineCursor();
    if (at.row != m_marginTop || insideColumnMargins(at.col))
        pass("\x1b"
             "M");
    else if (at.col > 0)
        pass("\b\x1b[C");
}

// HT stops at the right margin in xterm, from anywhere on the line; the engine goes on to the last column.
void TerminalEmulator::tabWithinMargins() {
    pass("\t");
    const int over = engineCursor().col - (m_marginRight - 1);
    if (over > 0)
        pass(QByteArray("\x1b[" + QByteArray::number(over) + 'D'));
}

// IL and DL that act (the cursor between the margins) leave it at the left margin in xterm; the engine
// leaves it where it was.
void TerminalEmulator::toLeftMarginAfterLineEdit() {
    const VTermPos at = engineCursor();
    const bool leftRight = m_scanner.leftRightMode();
    const int left = leftRight ? m_marginLeft : 0;
    const int right = leftRight ? m_marginRight : m_grid.columns();
    if (at.row < m_marginTop || at.row >= m_marginBottom || at.col <= left || at.col >= right)
        return;
    pass("\r");
    if (left > 0)
        pass(QByteArray("\x1b[" + QByteArray::number(left) + 'C'));
}

// Every restore reaches the engine as DECRC, which puts the cursor back where it was saved, whatever the
// margins and the screen's size now; boundRestoredCursor then keeps it where xterm would.
void TerminalEmulator::restoreCursor() {
    // xterm restores origin mode with the cursor.
    const bool origin = engineOriginMode();
    if (m_savedOrigin != origin)
        pass(m_savedOrigin ? QByteArrayView("\x1b[?6h") : QByteArrayView("\x1b[?6l"));
    m_scanner.setOriginMode(m_savedOrigin);
    if (m_savedDefaults) {
        // Saved now, what the soft reset left for a restore: home, the default pen and cursor.
        m_savedDefaults = false;
        pass("\x1b[H\x1b[0m\x1b[?25h\x1b[1 q\x1b"
             "7");
    }
    if (m_scanner.isCsi() && m_scanner.finalByte() != 'u' && m_scanner.parameter(0) == 1049)
        pass("\x1b[?1047l");
    // The engine keeps its pending wrap through a restore that leaves the cursor where it stands; xterm
    // brings back the one saved. A step back and forth drops the engine's.
    if (m_lastGlyphRow == m_cursorRow && m_lastGlyphEnd >= m_grid.columns() && m_cursorColumn > 0)
        pass("\b\x1b[C");
    pass("\x1b"
         "8");
    boundRestoredCursor();
    restoreCharsets(m_savedExtras.designations, m_savedExtras.shift);
    if (m_cursorRow == m_savedExtras.wrapRow && m_cursorColumn == m_savedExtras.wrapColumn) {
        if (m_savedExtras.wrapWidth > 0)
            restorePendingWrap(m_savedExtras.wrapWidth);
        else if (m_savedExtras.marginWrap && m_textWithinMargins && m_cursorColumn == m_marginRight - 1) {
            m_marginWrapRow = m_cursorRow;
            m_marginWrapColumn = m_cursorColumn;
        }
    }
}

// xterm bounds a restored cursor by the bottom and right margins in origin mode and by the screen's
// edges otherwise, never by the top and left margins.
void TerminalEmulator::boundRestoredCursor() {
    if (!m_savedOrigin) {
        // Any status report makes the engine bound the cursor to the screen; its answer is not for the
        // child.
        const bool suppressed = m_suppressOutput;
        m_suppressOutput = true;
        pass("\x1b[5n");
        m_suppressOutput = suppressed;
        // The engine reports no move when that brings the cursor back where the status report began.
        const VTermPos position = engineCursor();
        if (position.row != m_cursorRow || position.col != m_cursorColumn)
            moveCursor(position, VTermPos{m_cursorRow, m_cursorColumn}, 1);
        return;
    }
    const VTermPos at = engineCursor();
    const int lastRow = std::min(m_marginBottom, m_grid.rows()) - 1;
    const int lastColumn =
        (m_scanner.leftRightMode() ? std::min(m_marginRight, m_grid.columns()) : m_grid.columns()) - 1;
    // Back- and upward steps that no margin bounds: the row stays below the top margin all the way.
    if (at.col > lastColumn)
        pass(repeatedControl("\b", at.col - lastColumn));
    if (at.row > lastRow)
        pass(repeatedControl("\x1bM", at.row - lastRow));
}

} // namespace kestrum

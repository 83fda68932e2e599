// The cursor and the margins as xterm has them, where libvterm 0.1.4 goes its own way: CSI s saves the
// cursor unless left and right margins can be set, margins that do not fit are ignored, a restored cursor
// stays where it was saved but for the bottom and right margins, and relative moves, carriage returns and
// line inserts and deletes mind the margins. Everything here passes the engine sequences it reads as
// xterm's; the margins it holds are kept alongside (m_marginTop and the others).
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

// The engine's own origin mode: the scan's may differ after a soft reset, which the engine does not read.
bool TerminalEmulator::engineOriginMode() {
    QByteArray answer;
    m_capturedOutput = &answer;
    vterm_input_write(m_vterm, "\x1b[?6$p", 6);
    m_capturedOutput = nullptr;
    return answer.contains(";1$y");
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
    // Setting them homes the engine's cursor: it goes back after (a wrap pending there is lost).
    const VTermPos at = engineCursor();
    const bool origin = engineOriginMode();
    pass("\x1b[s");
    m_marginLeft = 0;
    m_marginRight = m_grid.columns();
    updateScannerMargins();
    const int row = origin ? std::clamp(at.row, m_marginTop, m_marginBottom - 1) - m_marginTop : at.row;
    pass(cursorPosition(row, at.col));
}

// CUU, CUD, CNL and CPL stop at the top and bottom margins when the cursor starts between them, CUF and
// CUB at the left and right ones, in xterm; the engine bounds them by the margins only in origin mode,
// where it keeps the cursor between them anyway.
void TerminalEmulator::moveWithinMargins() {
    if (engineOriginMode()) {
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
    const char final = m_scanner.finalByte();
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

// CR and NEL go to the left margin in xterm, in origin mode or from anywhere past the margin; the engine
// goes to the first column.
void TerminalEmulator::returnToMargin() {
    const int column = engineCursor().col;
    pass(m_scanner.finalByte() == 'E' ? QByteArrayView("\x1b"
                                                       "E")
                                      : QByteArrayView("\r"));
    if (column >= m_marginLeft || engineOriginMode())
        pass(QByteArray("\x1b[" + QByteArray::number(m_marginLeft) + 'C'));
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
    pass("\x1b"
         "8");
    boundRestoredCursor();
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

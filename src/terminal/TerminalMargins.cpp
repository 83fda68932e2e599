// The cursor and the margins as xterm has them, where libvterm 0.1.4 goes its own way: CSI s saves the
// cursor unless left and right margins can be set, margins that do not fit are ignored, a restored cursor
// stays where it was saved but for the bottom and right margins, with its pending wrap and character
// sets, one saved cursor for each screen, DECSTR and DECALN reset the margins, and relative moves, carriage
// returns, backspaces, line feeds, tabs, line and character inserts and deletes and cursor reports mind the
// margins (text: TerminalEmulatorText.cpp). Everything here passes the engine sequences it reads as
// xterm's; the margins it holds are kept alongside (TerminalMargins).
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

// What xterm saves with the cursor beside what the engine saves: the wrap pending there, the character
// sets and the shift.
void TerminalEmulator::saveCursorExtras() {
    // CSI ? 1049 h saves the main screen's cursor before it switches.
    const bool alternate =
        m_grid.isAlternateScreen() && !(m_scanner.isCsi() && m_scanner.parameter(0) == 1049);
    SavedCursor& saved = m_saved[alternate ? 1 : 0];
    saved.origin = m_scanner.originMode();
    saved.defaults = false;
    saved.wrap = savePendingWrap();
    const TerminalEngineInput& input = m_fastPath.engineInput();
    for (int set = 0; set < 4; ++set)
        saved.designations[set] = input.designation(set);
    saved.shift = input.shift();
    saved.inEngine = true;
    saved.position = engineCursor();
    saved.pen = m_pen;
    saved.visible = m_cursorVisible;
    saved.blink = m_cursorBlink;
    saved.shape = m_cursorShape;
    m_engineSavedScreen = alternate ? 1 : 0;
}

// The engine keeps one save for both screens: the one of this screen goes back there before it restores.
void TerminalEmulator::saveAgainInEngine(const SavedCursor& saved, int screen) {
    m_engineSavedScreen = screen;
    if (!saved.inEngine) {
        pass("\x1b[H\x1b[0m\x1b[?25h\x1b[1 q\x1b"
             "7");
        return;
    }
    const bool origin = engineOriginMode();
    if (origin)
        pass("\x1b[?6l");
    m_fastPath.writeEnginePen(saved.pen);
    const int shape = saved.shape == CursorShape::Underline ? 3 : saved.shape == CursorShape::Bar ? 5 : 1;
    pass(QByteArray(cursorPosition(saved.position.row, saved.position.col) + "\x1b[" +
                    QByteArray::number(shape + (saved.blink ? 0 : 1)) + " q" +
                    (saved.visible ? "\x1b[?25h" : "\x1b[?25l") +
                    "\x1b"
                    "7"));
    if (origin)
        pass("\x1b[?6h");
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
    const TerminalPendingWrap::Saved wrap = savePendingWrap();
    const int marginRow = m_wrap.marginRow;
    pass("\x1b[?6l\x1b[s\x1b[?69l\x1b[r\x1b[4l\x1b[?7h");
    m_engineInsertMode = false;
    m_wrap.aside = false;
    resetMargins();
    restoreCharsets({}, 0);
    pass(cursorPosition(wrap.row, wrap.column));
    restoreSavedWrap(wrap);
    SavedCursor& saved = m_saved[m_grid.isAlternateScreen() ? 1 : 0];
    saved = {};
    saved.defaults = true;
    // The margins are gone, the wrap pending at the right one stays.
    if (wrap.margin) {
        m_wrap.marginRow = marginRow;
        m_wrap.marginColumn = wrap.column;
    }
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
    if (engineCursor().col != m_margins.left)
        pass("\b");
}

void TerminalEmulator::resetMargins() {
    m_margins.reset(m_grid.rows(), m_grid.columns());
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
    m_margins.left = left - 1;
    m_margins.right = right;
}

// xterm's left and right margins go with DECLRMM; the engine keeps them for the next time it is set.
void TerminalEmulator::leftRightModeChanged() {
    if (m_scanner.leftRightMode() || (m_margins.left == 0 && m_margins.right == m_grid.columns()))
        return;
    // Setting them homes the engine's cursor: it goes back after, with the wrap pending there (one at the
    // right margin stays, with the margins gone).
    const TerminalPendingWrap::Saved wrap = savePendingWrap();
    const int marginRow = m_wrap.marginRow;
    const bool origin = engineOriginMode();
    pass("\x1b[s");
    m_margins.left = 0;
    m_margins.right = m_grid.columns();
    const int row =
        origin ? std::clamp(wrap.row, m_margins.top, m_margins.bottom - 1) - m_margins.top : wrap.row;
    pass(cursorPosition(row, wrap.column));
    restoreSavedWrap(wrap);
    if (wrap.margin && m_cursorRow == wrap.row && m_cursorColumn == wrap.column) {
        m_wrap.marginRow = marginRow;
        m_wrap.marginColumn = wrap.column;
    }
}

// CUU, CUD, CNL and CPL stop at the top and bottom margins when the cursor starts between them, CUF and
// CUB at the left and right ones, in xterm; the engine bounds them by the margins only in origin mode,
// where it keeps the cursor between them anyway.
void TerminalEmulator::moveWithinMargins() {
    const char final = m_scanner.finalByte();
    const bool absolute = final == 'G' || final == '`' || final == 'H' || final == 'f' || final == 'd';
    // Even to where the cursor stands already, no wrap stays pending at the right margin.
    if (absolute)
        m_wrap.marginRow = -1;
    if ((final == 'G' || final == '`') && m_scanner.leftRightMode() && engineOriginMode()) {
        // CHA and HPA count from the left margin in origin mode, as CUP does in the engine too.
        const int column =
            std::min(m_margins.left + std::max(1, m_scanner.parameter(0)) - 1, m_margins.right - 1);
        pass(cursorPosition(engineCursor().row - m_margins.top, column - m_margins.left));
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
    const int left = leftRight ? m_margins.left : 0;
    const int right = leftRight ? m_margins.right : m_grid.columns();
    int row = at.row;
    int column = at.col;
    switch (final) {
    case 'A':
    case 'F':
        row = std::max(at.row - count, at.row < m_margins.top ? 0 : m_margins.top);
        break;
    case 'B':
    case 'E':
        row = std::min(at.row + count, at.row >= m_margins.bottom ? m_grid.rows() - 1 : m_margins.bottom - 1);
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
    if (m_margins.left > 0 && (column >= m_margins.left || engineOriginMode()))
        pass(QByteArray("\x1b[" + QByteArray::number(m_margins.left) + 'C'));
}

bool TerminalEmulator::insideColumnMargins(int column) const {
    return column >= m_margins.left && column < m_margins.right;
}

// LF, VT, FF, IND and NEL scroll at the bottom margin in xterm only with the cursor between the left and
// right margins; outside them the cursor stays (and no wrap stays pending). NEL, and the others in newline
// mode, then return as CR does. The engine scrolls from any column, and returns to the first one.
void TerminalEmulator::lineFeedWithinMargins() {
    const VTermPos at = engineCursor();
    const char control = m_scanner.finalByte();
    if (at.row != m_margins.bottom - 1 || insideColumnMargins(at.col))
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
    if (at.row != m_margins.top || insideColumnMargins(at.col))
        pass("\x1b"
             "M");
    else if (at.col > 0)
        pass("\b\x1b[C");
}

// HT and CHT stop at the right margin in xterm, from anywhere on the line; the engine goes on to the last
// column. They keep a pending wrap, which then waits where they leave the cursor.
void TerminalEmulator::tabWithinMargins(int count) {
    const TerminalPendingWrap::Saved wrap = savePendingWrap();
    pass(count == 1 ? QByteArray("\t") : "\x1b[" + QByteArray::number(count) + 'I');
    const int over = engineCursor().col - (m_margins.right - 1);
    if (over > 0)
        pass(QByteArray("\x1b[" + QByteArray::number(over) + 'D'));
    if (wrap.edgeWidth == 0 && !wrap.margin)
        return;
    if (m_cursorRow == wrap.row && m_cursorColumn == wrap.column) {
        // Where the cursor stayed, the engine's own wrap stays too.
        if (wrap.margin || pendingWrapWidth() == 0)
            restoreSavedWrap(wrap);
    } else {
        m_wrap.marginRow = m_cursorRow;
        m_wrap.marginColumn = m_cursorColumn;
    }
}

// ICH and DCH act outside the scroll region too, in xterm (the engine ignores them there), but not outside
// the left and right margins. ICH ends a pending wrap wherever it stands, DCH only where it acts.
void TerminalEmulator::editCharacters() {
    const VTermPos at = engineCursor();
    const bool outsideColumns = m_scanner.leftRightMode() && !insideColumnMargins(at.col);
    if ((at.row >= m_margins.top && at.row < m_margins.bottom) || outsideColumns) {
        m_scanner.appendRewritten(m_rewritten);
        pass(m_rewritten);
    } else {
        const int count = std::max(1, m_scanner.parameter(0));
        const int right = m_scanner.leftRightMode() ? m_margins.right : m_grid.columns();
        scrollRect(VTermRect{at.row, at.row + 1, at.col, right}, 0,
                   m_scanner.finalByte() == '@' ? -count : count);
    }
    if (m_scanner.finalByte() == '@' || !outsideColumns)
        pendingWrapEnded();
}

// CPR and DECXCPR count from the margins in origin mode, in xterm, and from the second half of a wide
// glyph at the edge (where the engine's cursor goes too: see textWritten).
void TerminalEmulator::reportCursor() {
    if (!m_client || m_suppressOutput)
        return;
    const VTermPos at = engineCursor();
    int row = at.row;
    int column = at.col;
    if (engineOriginMode()) {
        row -= m_margins.top;
        if (m_scanner.leftRightMode())
            column -= m_margins.left;
    }
    const bool extended = m_scanner.leader() == '?';
    m_client->emulatorReply(QByteArray("\x1b[" + QByteArray(extended ? "?" : "") +
                                       QByteArray::number(row + 1) + ';' + QByteArray::number(column + 1) +
                                       (extended ? ";1R" : "R")));
}

// IL and DL that act (the cursor between the margins) leave it at the left margin in xterm, with no wrap
// pending; the engine leaves it where it was.
void TerminalEmulator::toLeftMarginAfterLineEdit() {
    const VTermPos at = engineCursor();
    const bool leftRight = m_scanner.leftRightMode();
    const int left = leftRight ? m_margins.left : 0;
    const int right = leftRight ? m_margins.right : m_grid.columns();
    if (at.row < m_margins.top || at.row >= m_margins.bottom || at.col < left || at.col >= right)
        return;
    // Only where they act they end a pending wrap.
    pendingWrapEnded();
    if (at.col == left)
        return;
    pass("\r");
    if (left > 0)
        pass(QByteArray("\x1b[" + QByteArray::number(left) + 'C'));
}

// Every restore reaches the engine as DECRC, which puts the cursor back where it was saved, whatever the
// margins and the screen's size now; boundRestoredCursor then keeps it where xterm would.
void TerminalEmulator::restoreCursor() {
    // CSI ? 1049 l switches to the main screen and restores its cursor.
    const bool leave = m_scanner.isCsi() && m_scanner.finalByte() != 'u' && m_scanner.parameter(0) == 1049;
    const int screen = !leave && m_grid.isAlternateScreen() ? 1 : 0;
    SavedCursor& saved = m_saved[screen];
    // xterm restores origin mode with the cursor.
    const bool origin = engineOriginMode();
    if (saved.origin != origin)
        pass(saved.origin ? QByteArrayView("\x1b[?6h") : QByteArrayView("\x1b[?6l"));
    m_scanner.setOriginMode(saved.origin);
    if (saved.defaults) {
        // Saved now, what the soft reset left for a restore: home, the default pen and cursor.
        saved.defaults = false;
        saved.inEngine = false;
        saveAgainInEngine(saved, screen);
    }
    if (leave)
        pass("\x1b[?1047l");
    if (m_engineSavedScreen != screen)
        saveAgainInEngine(saved, screen);
    // The restore ends the wrap pending now (see TerminalEngineInput::endsPendingWrap); the one saved
    // comes back.
    pass("\x1b"
         "8");
    boundRestoredCursor(saved.origin);
    restoreCharsets(saved.designations, saved.shift);
    restoreSavedWrap(saved.wrap);
}

// xterm bounds a restored cursor by the bottom and right margins in origin mode and by the screen's
// edges otherwise, never by the top and left margins.
void TerminalEmulator::boundRestoredCursor(bool origin) {
    if (!origin) {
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
    const int lastRow = std::min(m_margins.bottom, m_grid.rows()) - 1;
    const int lastColumn =
        (m_scanner.leftRightMode() ? std::min(m_margins.right, m_grid.columns()) : m_grid.columns()) - 1;
    // Back- and upward steps that no margin bounds: the row stays below the top margin all the way.
    if (at.col > lastColumn)
        pass(repeatedControl("\b", at.col - lastColumn));
    if (at.row > lastRow)
        pass(repeatedControl("\x1bM", at.row - lastRow));
}

} // namespace kestrum

// The emulator's mouse reports: the button flags the view encodes, and the report the child asked for,
// in the encoding it asked for.
#include "TerminalEmulator.h"

#include "TerminalMouseReport.h"

#include <algorithm>

namespace kestrum {

int TerminalEmulator::encodeMouseButton(int button, bool release, bool shift, bool meta, bool control) {
    int flags = 3;
    if (button >= 1 && button <= 3)
        flags = button - 1;
    else if (button >= 4 && button <= 7)
        flags = 64 + button - 4;
    if (shift)
        flags |= MouseShift;
    if (meta)
        flags |= MouseMeta;
    if (control)
        flags |= MouseControl;
    if (release)
        flags |= MouseRelease;
    return flags;
}

void TerminalEmulator::sendMouseEvent(int flags, int column, int row, int pixelX, int pixelY) {
    Q_UNUSED(pixelX)
    Q_UNUSED(pixelY)
    // libvterm writes reports even when the child asked for none.
    if (m_mouseMode == MouseMode::Off)
        return;
    column = std::clamp(column, 0, m_grid.columns() - 1);
    row = std::clamp(row, 0, m_grid.rows() - 1);
    int modifiers = VTERM_MOD_NONE;
    if (flags & MouseShift)
        modifiers |= VTERM_MOD_SHIFT;
    if (flags & MouseMeta)
        modifiers |= VTERM_MOD_ALT;
    if (flags & MouseControl)
        modifiers |= VTERM_MOD_CTRL;
    const auto modifier = VTermModifier(modifiers);
    QByteArray report;
    m_capturedOutput = &report;
    if (m_mouseMode == MouseMode::Press) {
        // X10 reports a press of buttons 1-3, and nothing else; xterm reports one made with Alt as a plain
        // press and leaves those with Shift or Control to itself. The engine, whose own tracking is off
        // then, encodes it; the buttons it records as held are let go unreported.
        const int code = flags & (3 | 64 | 128);
        if ((flags & (MouseMotion | MouseRelease | MouseShift | MouseControl)) || code > 2) {
            m_capturedOutput = nullptr;
            return;
        }
        vterm_mouse_move(m_vterm, row, column, VTERM_MOD_NONE);
        vterm_mouse_button(m_vterm, code + 1, false, VTERM_MOD_NONE);
        report.clear();
        vterm_mouse_button(m_vterm, code + 1, true, VTERM_MOD_NONE);
        const qsizetype length = report.size();
        vterm_mouse_button(m_vterm, code + 1, false, VTERM_MOD_NONE);
        report.truncate(length);
    } else if (flags & MouseMotion) {
        // The engine reports the motion when the mode and the buttons held call for it.
        vterm_mouse_move(m_vterm, row, column, modifier);
    } else {
        // The engine takes the position from a move; for a button that move must not be a report.
        vterm_mouse_move(m_vterm, row, column, modifier);
        report.clear();
        const int code = flags & (3 | 64 | 128);
        const int button = (code & 64) ? 4 + (code & 3) : (code & 3) == 3 ? 0 : (code & 3) + 1;
        if (button > 0)
            vterm_mouse_button(m_vterm, button, (flags & MouseRelease) == 0, modifier);
    }
    m_capturedOutput = nullptr;
    if (report.isEmpty() || !m_client || m_suppressOutput)
        return;
    m_client->emulatorReply(xtermMouseReport(report, column, row));
}

void TerminalEmulator::resetMouseModes() {
    // CAN first: a child that died inside a sequence must not swallow the reset. One mode per sequence:
    // libvterm 0.1.4 ignores what follows 1002 or 1003 in a list.
    feed("\x18\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l");
    // Buttons the engine still thinks are held would show up in the next child's drag reports.
    m_suppressOutput = true;
    for (int button = 1; button <= 3; ++button)
        vterm_mouse_button(m_vterm, button, false, VTERM_MOD_NONE);
    m_suppressOutput = false;
}

} // namespace kestrum

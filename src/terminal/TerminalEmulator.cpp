#include "TerminalEmulator.h"

#include "TerminalUtf8.h"
#include "platform/Logging.h"

#include <QChar>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrum {

struct TerminalEmulatorCallbacks {
    static TerminalEmulator* self(void* user) { return static_cast<TerminalEmulator*>(user); }

    // Runs once per byte of plain output: the common case (one narrow character over a narrow one)
    // is handled right here, without a further call.
    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        TerminalEmulator* emulator = self(user);
        TerminalGrid& grid = emulator->m_grid;
        if (pos.col == 0 || pos.col + info->width >= grid.columns() || emulator->m_ghostGlyph) {
            if (emulator->m_ghostGlyph) {
                emulator->m_wrap.lastGlyphRow = pos.row;
                emulator->m_wrap.lastGlyphEnd = pos.col + info->width;
                emulator->m_probedWidth = info->width;
                return 1;
            }
            emulator->markWrap(pos, info->width);
        }
        if (info->width == 1 && info->chars[1] == 0 && !info->protected_cell && !info->dwl &&
            unsigned(pos.row) < unsigned(grid.rows()) && unsigned(pos.col) < unsigned(grid.columns())) {
            TerminalLine& line = grid.line(pos.row);
            TerminalCell& target = line.cells[size_t(pos.col)];
            if ((target.content & (TerminalCell::Wide | TerminalCell::WideTail)) == 0) {
                emulator->m_lastCharacter = info->chars[0];
                target.content = (info->chars[0] & TerminalCell::CharacterMask) | emulator->m_pen.attributes;
                target.foreground = emulator->m_pen.foreground;
                target.background = emulator->m_pen.background;
                line.markWritten(size_t(pos.col) + 1);
                grid.markDirty(pos.row);
                emulator->m_wrap.lastGlyphRow = pos.row;
                emulator->m_wrap.lastGlyphEnd = pos.col + 1;
                emulator->m_haveInsertShift = false;
                return 1;
            }
        }
        return emulator->putGlyph(info, pos);
    }
    static int movecursor(VTermPos pos, VTermPos oldpos, int visible, void* user) {
        return self(user)->moveCursor(pos, oldpos, visible);
    }
    static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        // Insert mode makes room for a glyph the screen never sees.
        if (self(user)->m_ghostGlyph)
            return 1;
        return self(user)->scrollRect(rect, downward, rightward);
    }
    static int moverect(VTermRect dest, VTermRect src, void* user) { return self(user)->moveRect(dest, src); }
    static int erase(VTermRect rect, int selective, void* user) {
        return self(user)->erase(rect, selective != 0);
    }
    static int initpen(void* user) { return self(user)->initPen(); }
    static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        return self(user)->setPenAttribute(attr, val);
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        return self(user)->setTermProperty(prop, val);
    }
    static int bell(void* user) {
        if (self(user)->m_client)
            self(user)->m_client->emulatorBell();
        return 1;
    }
    static int resize(int rows, int cols, VTermPos* delta, void* user) {
        return self(user)->resizeCallback(rows, cols, delta);
    }
    static int setlineinfo(int row, const VTermLineInfo* newinfo, const VTermLineInfo* oldinfo, void* user) {
        Q_UNUSED(oldinfo)
        return self(user)->setLineInfo(row, newinfo);
    }
    static void output(const char* bytes, size_t length, void* user) {
        if (QByteArray* captured = self(user)->m_capturedOutput) {
            captured->append(bytes, qsizetype(length));
            return;
        }
        if (self(user)->m_client && !self(user)->m_suppressOutput)
            self(user)->m_client->emulatorReply(QByteArrayView(bytes, qsizetype(length)));
    }

    static constexpr VTermStateCallbacks table = {
        putglyph,   movecursor,  scrollrect, moverect, erase,       initpen,
        setpenattr, settermprop, bell,       resize,   setlineinfo,
    };
};

namespace {

TerminalColor toColor(const VTermColor& color) {
    if (color.type & VTERM_COLOR_DEFAULT_MASK)
        return TerminalColor::defaultColor();
    if (VTERM_COLOR_IS_INDEXED(&color))
        return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

void setFlag(uint32_t& bits, uint32_t flag, bool on) {
    bits = on ? (bits | flag) : (bits & ~flag);
}

std::optional<QString> directoryFromReport(const QByteArray& payload) {
    if (payload.isEmpty())
        return std::nullopt;
    const QString text = QString::fromUtf8(payload);
    const QUrl url(text);
    if (url.isValid() && url.scheme() == QLatin1String("file")) {
        const QString path = url.path(QUrl::FullyDecoded);
        if (!path.isEmpty())
            return path;
    }
    return text;
}

} // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns, int scrollbackLimit)
    : m_grid(rows, std::max(MinimumColumns, columns), scrollbackLimit) {
    m_vterm = vterm_new(m_grid.rows(), m_grid.columns());
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, &TerminalEmulatorCallbacks::output, this);
    m_state = vterm_obtain_state(m_vterm);
    vterm_state_set_callbacks(m_state, &TerminalEmulatorCallbacks::table, this);
    vterm_state_reset(m_state, 1);
    m_fastPath.attach(m_vterm);
    resetMargins();
    saveDefaultCursor();
    m_grid.markAllDirty();
}

void TerminalEmulator::saveDefaultCursor() {
    // libvterm restores a zeroed pen (black on black) and a hidden cursor when nothing was saved; xterm
    // restores the defaults. Saving them at every reset makes the engine do the same.
    m_saved[0] = {};
    m_saved[1] = {};
    m_engineSavedScreen = m_grid.isAlternateScreen() ? 1 : 0;
    if (m_cursorRow == 0 && m_cursorColumn == 0) {
        inject("\x1b"
               "7");
        return;
    }
    inject(QByteArray("\x1b[H\x1b"
                      "7\x1b[" +
                      QByteArray::number(m_cursorRow + 1) + ';' + QByteArray::number(m_cursorColumn + 1) +
                      'H'));
}

TerminalEmulator::~TerminalEmulator() {
    vterm_free(m_vterm);
}

namespace {

bool isKeptControl(char c) {
    // What the engine would act on inside a sequence; CAN, SUB and ESC end one, BEL stays silent there.
    return c > 0 && c < 0x20 && c != 0x18 && c != 0x1a && c != 0x1b && c != 0x07;
}

} // namespace

void TerminalEmulator::pass(QByteArrayView bytes) {
    pass(bytes.data(), size_t(bytes.size()));
}

void TerminalEmulator::passControls(const char* data, size_t size) {
    for (size_t index = 0; index < size; ++index) {
        if (isKeptControl(data[index]))
            pass(data + index, 1);
    }
}

void TerminalEmulator::flushHeld() {
    if (m_held.isEmpty())
        return;
    m_prefix.append(m_held);
    m_held.resize(0);
}

// The engine state between feeds is its ground state: whatever it is given here acts at once.
void TerminalEmulator::inject(QByteArrayView bytes) {
    m_fastPath.catchUpEnginePen();
    vterm_input_write(m_vterm, bytes.data(), size_t(bytes.size()));
}

bool TerminalEmulator::replaces(TerminalStreamScanner::Event event) const {
    using Event = TerminalStreamScanner::Event;
    switch (event) {
    case Event::Repeat:
    case Event::ModeQuery:
    case Event::Rewrite:
    case Event::Dropped:
    case Event::RestoreCursor:
    case Event::ModeList:
    case Event::InvalidRequest:
    case Event::ScrollRegion:
    case Event::LeftRightMargins:
    case Event::CursorMove:
    case Event::CarriageReturn:
    case Event::Backspace:
    case Event::LineFeed:
    case Event::ReverseIndex:
    case Event::Tab:
    case Event::X10Mouse:
    case Event::CharacterEdit:
    case Event::CursorReport:
        return true;
    case Event::SaveCursor:
        if (m_scanner.isCsi() && m_scanner.finalByte() == 's')
            return true;
        [[fallthrough]];
    default:
        return m_scanner.lastDropped() || (m_scanner.isCsi() && m_scanner.needsRewrite());
    }
}

void TerminalEmulator::feed(QByteArrayView bytes) {
    using Event = TerminalStreamScanner::Event;
    const char* data = bytes.data();
    auto size = size_t(bytes.size());
    // The scan reads the bytes as the engine will: cleaned of what the UTF-8 clean-up takes out (a C1
    // control may stand between a string's escape and its backslash), with a character cut by the end
    // of the read kept for the next one. A buffer of its own: a mode list feeds its rewrite through here.
    QByteArray cleaned;
    if (!m_utf8Carry.isEmpty()) {
        cleaned = m_utf8Carry + QByteArray(data, qsizetype(size));
        m_utf8Carry.resize(0);
        data = cleaned.constData();
        size = size_t(cleaned.size());
    }
    if (QByteArray filtered; sanitizeUtf8ForEngine(data, size, filtered)) {
        cleaned = std::move(filtered);
        data = cleaned.constData();
        size = size_t(cleaned.size());
    }
    if (const size_t keep = incompleteUtf8Character(data, size)) {
        m_utf8Carry = QByteArray(data + size - keep, qsizetype(keep));
        size -= keep;
    }
    m_scanner.beginChunk();
    m_insertRunOutside = false;
    size_t offset = 0;
    size_t written = 0;
    for (;;) {
        const Event event = m_scanner.next(data, size, offset);
        if (event == Event::None)
            break;
        if (replaces(event)) {
            // The sequence never reaches the engine as it came; the controls inside it still act.
            const std::ptrdiff_t start = m_scanner.sequenceStart();
            if (start >= 0 && size_t(start) >= written) {
                flushHeld();
                pass(data + written, size_t(start) - written);
                // Without the escape that began this sequence, the engine would still be inside one
                // that it cut short: CAN ends that, and does nothing otherwise. A control in the ground
                // state (CR, BS, LF, HT) is no sequence: it is replaced whole.
                pass("\x18");
                const bool control = static_cast<unsigned char>(m_scanner.finalByte()) < 0x20 &&
                                     (event == Event::CarriageReturn || event == Event::Backspace ||
                                      event == Event::LineFeed || event == Event::Tab);
                if (!control)
                    passControls(data + start, offset - size_t(start));
            } else {
                pass("\x18");
                passControls(m_held.constData(), size_t(m_held.size()));
                // A dropped string cut by an escape from the previous chunk: that escape starts the next.
                m_held = m_scanner.inSequence() ? QByteArray("\x1b") : QByteArray();
                passControls(data + written, offset - written);
            }
            replace(event);
        } else {
            flushHeld();
            pass(data + written, offset - written);
        }
        written = offset;
        apply(event);
    }
    if (m_scanner.inSequence()) {
        const std::ptrdiff_t start = m_scanner.sequenceStart();
        if (start >= 0 && size_t(start) >= written) {
            flushHeld();
            pass(data + written, size_t(start) - written);
            m_held = QByteArray(data + start, qsizetype(size - size_t(start)));
        } else {
            m_held.append(data + written, qsizetype(size - written));
        }
        if (m_held.size() > HoldLimit) {
            // Too long to be anything we keep: the engine never sees it. A control sequence keeps its
            // parameters in the scan and is rewritten at its end; anything else is dropped whole.
            passControls(m_held.constData(), size_t(m_held.size()));
            m_held.clear();
            if (m_scanner.inControlSequence())
                m_scanner.forceRewrite();
            else
                m_scanner.dropSequence();
        }
    } else {
        flushHeld();
        pass(data + written, size - written);
    }
}

void TerminalEmulator::replace(TerminalStreamScanner::Event event) {
    using Event = TerminalStreamScanner::Event;
    m_rewritten.resize(0);
    switch (event) {
    case Event::Repeat:
        // Only right after a graphic character, as xterm.
        if (m_scanner.followsText())
            repeat(m_scanner.parameter(0));
        return;
    case Event::ModeList: {
        // Every mode in its own sequence, through the scan again, so that the modes kept here change in
        // order with the engine's.
        QByteArray modes;
        m_scanner.appendRewritten(modes);
        feed(modes);
        return;
    }
    case Event::InvalidRequest:
        if (m_client)
            m_client->emulatorReply("\x1bP0$r\x1b\\");
        return;
    case Event::ScrollRegion: {
        // xterm ignores a region of fewer than two lines; so does the engine then.
        const int top = std::max(1, m_scanner.parameter(0));
        const int bottom = m_scanner.parameter(1) == 0 ? rows() : std::min(m_scanner.parameter(1), rows());
        if (top < bottom) {
            pass(QByteArray("\x1b[" + QByteArray::number(top) + ';' + QByteArray::number(bottom) + 'r'));
            m_margins.top = top - 1;
            m_margins.bottom = bottom;
        }
        return;
    }
    case Event::SaveCursor:
        // SCOSC saves what DECSC saves, in xterm.
        pass("\x1b"
             "7");
        return;
    case Event::RestoreCursor:
        restoreCursor();
        return;
    case Event::LeftRightMargins:
        setLeftRightMargins();
        return;
    case Event::CursorMove:
        moveWithinMargins();
        return;
    case Event::CarriageReturn:
        returnToMargin(engineCursor().col);
        return;
    case Event::LineFeed:
        lineFeedWithinMargins();
        return;
    case Event::ReverseIndex:
        reverseIndexWithinMargins();
        return;
    case Event::Tab:
        tabWithinMargins(m_scanner.isCsi() ? std::max(1, m_scanner.parameter(0)) : 1);
        return;
    case Event::CharacterEdit:
        editCharacters();
        return;
    case Event::CursorReport:
        reportCursor();
        return;
    case Event::Backspace:
        backspaceWithinMargins();
        return;
    case Event::X10Mouse:
        // The engine has no X10 reports. As in xterm, a mouse mode replaces the one before it, and
        // resetting any of them turns reports off.
        pass("\x1b[?1000l");
        m_mouseMode = m_scanner.modeSet() ? MouseMode::Press : MouseMode::Off;
        return;
    case Event::ModeQuery:
    case Event::Dropped:
        return;
    default:
        if (!m_scanner.isCsi() || m_scanner.lastDropped())
            return;
        break;
    }
    m_scanner.appendRewritten(m_rewritten);
    pass(m_rewritten);
}

void TerminalEmulator::repeat(int count) {
    // As xterm: the character printed again, wrapping as printing does, up to the largest count. libvterm
    // 0.1.4 repeats a character of width 0 for ever when there was none.
    if (m_lastCharacter == 0)
        return;
    const char32_t character = m_lastCharacter;
    const QByteArray encoded = QString::fromUcs4(&character, 1).toUtf8();
    constexpr int Batch = 1024;
    for (int left = std::max(1, count); left > 0; left -= Batch) {
        m_rewritten.resize(0);
        for (int time = std::min(left, Batch); time > 0; --time)
            m_rewritten += encoded;
        pass(m_rewritten);
    }
}

void TerminalEmulator::apply(TerminalStreamScanner::Event event) {
    using Event = TerminalStreamScanner::Event;
    switch (event) {
    case Event::None:
        break;
    case Event::Title:
        m_title = QString::fromUtf8(m_scanner.payload());
        if (m_client)
            m_client->emulatorTitleChanged(m_title);
        break;
    case Event::Directory:
        if (m_client)
            m_client->emulatorDirectoryChanged(directoryFromReport(m_scanner.payload()));
        break;
    case Event::Hyperlink:
        startHyperlink(m_scanner.payload());
        break;
    case Event::Clipboard:
        writeClipboard(m_scanner.payload());
        break;
    case Event::ClearScrollback:
        m_grid.clearScrollback();
        break;
    case Event::SynchronizedBegin:
    case Event::SynchronizedEnd:
    case Event::Reset: {
        const bool active = event == Event::SynchronizedBegin;
        if (event == Event::Reset) {
            // libvterm 0.1.4 takes DECSTR for no sequence it knows: only a full reset reaches its modes.
            m_engineInsertMode = m_engineInsertMode && m_scanner.softReset();
            setFlag(m_pen.attributes, TerminalCell::Conceal, false);
            setPenLink(0);
            // Both reset DECLRMM, which the engine would not read from either.
            m_margins.leftRightMode = false;
            if (m_scanner.softReset()) {
                softReset();
            } else {
                m_lastCharacter = 0;
                resetMargins();
                // The engine's reset keeps mouse reports, which xterm's turns off.
                pass("\x1b[?1000l\x1b[?1005l");
                m_mouseMode = MouseMode::Off;
                saveDefaultCursor();
            }
        }
        if (active != m_synchronized) {
            m_synchronized = active;
            if (m_client)
                m_client->emulatorSynchronizedOutputChanged(active);
        }
        break;
    }
    case Event::ModeQuery:
        if (m_client) {
            const bool set = m_scanner.parameter(0) == 9 ? m_mouseMode == MouseMode::Press : m_synchronized;
            m_client->emulatorReply(
                QByteArray("\x1b[?" + QByteArray::number(m_scanner.parameter(0)) + (set ? ";1$y" : ";2$y")));
        }
        break;
    case Event::LineEdit:
        toLeftMarginAfterLineEdit();
        break;
    case Event::LeftRightMode:
        m_margins.leftRightMode = m_scanner.modeSet();
        leftRightModeChanged();
        break;
    case Event::ConcealChanged:
        setFlag(m_pen.attributes, TerminalCell::Conceal, m_scanner.concealed());
        break;
    case Event::InsertMode:
        m_engineInsertMode = m_scanner.insertMode();
        break;
    case Event::ScreenAlignment:
        // The engine filled every row without moving the cursor: no row wrapped, and no glyph was the
        // last one printed where the cursor stands.
        for (int row = 0; row < m_grid.rows(); ++row)
            m_grid.line(row).lineInfo &= uint8_t(~TerminalLine::Wrapped);
        m_wrap = {};
        alignScreen();
        break;
    case Event::SaveCursor:
        saveCursorExtras();
        // The alternate screen comes cleared, which ends the wrap.
        if (m_scanner.isCsi() && m_scanner.parameter(0) == 1049)
            pendingWrapEnded();
        break;
    case Event::Autowrap:
        autowrapChanged(m_scanner.modeSet());
        break;
    default:
        // The events replaces() names: replace() did all they do.
        break;
    }
}

void TerminalEmulator::resize(int rows, int columns) {
    rows = std::max(1, rows);
    columns = std::max(MinimumColumns, columns);
    if (rows == m_grid.rows() && columns == m_grid.columns())
        return;
    vterm_set_size(m_vterm, rows, columns);
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    m_cursorRow = std::clamp(position.row, 0, rows - 1);
    m_cursorColumn = std::clamp(position.col, 0, columns - 1);
    // libvterm keeps a scroll region that no longer fits and then scrolls outside its own memory; xterm
    // resets the region, and the left and right margins, to the whole screen. Resetting them homes the
    // cursor, so it goes back after.
    inject(QByteArray("\x1b[r\x1b[s\x1b[" + QByteArray::number(m_cursorRow + 1) + ';' +
                      QByteArray::number(m_cursorColumn + 1) + 'H'));
    m_wrap = {};
    resetMargins();
    m_grid.markAllDirty();
}

TerminalCell TerminalEmulator::blankCell() const {
    TerminalCell cell{};
    cell.background = m_pen.background.withoutLink();
    return cell;
}

// Called for glyphs at the first column or reaching the last one, so plain output pays one comparison.
void TerminalEmulator::markWrap(VTermPos position, int width) {
    const int columns = m_grid.columns();
    if (unsigned(position.row) >= unsigned(m_grid.rows()))
        return;
    if (position.col == 0 && position.row > 0 &&
        (m_wrap.lastGlyphEnd >= columns || (m_wrap.lastGlyphEnd == columns - 1 && width == 2)) &&
        (m_wrap.lastGlyphRow == position.row - 1 || m_wrap.lastGlyphRow == position.row)) {
        // The previous glyph filled the row above (or a wide one did not fit) and the cursor did not move
        // since: the engine wrapped. After a scroll that glyph's row is this one's number.
        m_grid.line(position.row - 1).lineInfo |= TerminalLine::Wrapped;
    }
    if (position.col + width >= columns)
        m_grid.line(position.row).lineInfo &= uint8_t(~TerminalLine::Wrapped);
}

void TerminalEmulator::markCursorDirty() {
    if (m_cursorRow >= 0 && m_cursorRow < m_grid.rows())
        m_grid.markDirty(m_cursorRow);
}

int TerminalEmulator::putGlyph(VTermGlyphInfo* info, VTermPos position) {
    const int columns = m_grid.columns();
    if (unsigned(position.row) >= unsigned(m_grid.rows()) || unsigned(position.col) >= unsigned(columns))
        return 1;
    int count = 1;
    while (count < VTERM_MAX_CHARS_PER_CELL && info->chars[count] != 0)
        ++count;
    if (info->width > 0)
        m_lastCharacter = info->chars[0];
    if (info->dwl && position.col + info->width >= columns / 2) {
        // Only where the cursor stands: the screen alignment fill puts glyphs elsewhere.
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        if (cursor.row == position.row && cursor.col == position.col) {
            m_wrap.narrowRow = position.row;
            m_wrap.narrowColumn = position.col;
        }
    }
    if (info->width == 2 && m_haveInsertShift && m_engineInsertMode &&
        m_insertShift.start_row == position.row && m_insertShift.start_col == position.col) {
        // libvterm makes room for one column only: a wide glyph needs a second.
        m_haveInsertShift = false;
        scrollRect(m_insertShift, 0, -1);
    }
    m_haveInsertShift = false;
    const uint32_t character =
        count == 1 ? info->chars[0] & TerminalCell::CharacterMask : m_grid.internCluster(info->chars, count);
    TerminalLine& line = m_grid.line(position.row);
    auto& cells = line.cells;
    const auto column = size_t(position.col);
    TerminalCell& cell = cells[column];
    // Overwriting half of a wide character blanks its other half.
    if (cell.has(TerminalCell::WideTail) && column > 0)
        cells[column - 1].content = 0;
    const bool wide = info->width == 2 && position.col + 1 < columns;
    if (cell.has(TerminalCell::Wide) && !wide && column + 1 < size_t(columns))
        cells[column + 1].content = 0;
    TerminalColor background = m_pen.background;
    if (info->protected_cell)
        background.value |= TerminalCell::ProtectedBit;
    cell.content = character | m_pen.attributes | (wide ? uint32_t(TerminalCell::Wide) : 0u);
    cell.foreground = m_pen.foreground;
    cell.background = background;
    if (wide) {
        TerminalCell& tail = cells[column + 1];
        if (tail.has(TerminalCell::Wide) && column + 2 < size_t(columns))
            cells[column + 2].content = 0;
        tail.content = TerminalCell::WideTail | m_pen.attributes;
        tail.foreground = m_pen.foreground;
        tail.background = background;
    }
    line.markWritten(column + (wide ? 2 : 1));
    m_grid.markDirty(position.row);
    m_wrap.lastGlyphRow = position.row;
    m_wrap.lastGlyphEnd = position.col + (wide ? 2 : 1);
    return 1;
}

int TerminalEmulator::moveCursor(VTermPos position, VTermPos oldPosition, int visible) {
    Q_UNUSED(oldPosition)
    Q_UNUSED(visible)
    // The engine reports the cursor after each run of text; any other move means no wrap follows. A wide
    // glyph that reached the margin leaves the cursor on itself.
    const int columns = m_grid.columns();
    const bool afterGlyph = position.col == std::min(m_wrap.lastGlyphEnd, columns - 1) ||
                            (m_wrap.lastGlyphEnd == columns && position.col == columns - 2 &&
                             unsigned(position.row) < unsigned(m_grid.rows()) &&
                             m_grid.cell(position.row, position.col).has(TerminalCell::Wide));
    if (position.row != m_wrap.lastGlyphRow || !afterGlyph)
        m_wrap.lastGlyphEnd = -1;
    // The engine ends its own wraps with any move; the one at the right margin ends by xterm's rule.
    if (!m_wrap.atNarrow(position.row, position.col))
        m_wrap.narrowRow = -1;
    markCursorDirty();
    m_cursorRow = position.row;
    m_cursorColumn = position.col;
    markCursorDirty();
    return 1;
}

int TerminalEmulator::initPen() {
    m_pen.attributes = 0;
    m_pen.foreground = TerminalColor::defaultColor();
    m_pen.background = TerminalColor::defaultColor();
    TerminalCell::setLink(m_pen.foreground, m_pen.background, m_penLink); // links are not pen attributes
    m_scanner.setConcealed(false);
    return 1;
}

int TerminalEmulator::setPenAttribute(VTermAttr attribute, VTermValue* value) {
    switch (attribute) {
    case VTERM_ATTR_BOLD:
        setFlag(m_pen.attributes, TerminalCell::Bold, value->boolean);
        break;
    case VTERM_ATTR_UNDERLINE:
        m_pen.attributes = (m_pen.attributes & ~uint32_t(TerminalCell::UnderlineMask)) |
                           (uint32_t(std::clamp(value->number, 0, 3)) << TerminalCell::UnderlineShift);
        break;
    case VTERM_ATTR_ITALIC:
        setFlag(m_pen.attributes, TerminalCell::Italic, value->boolean);
        break;
    case VTERM_ATTR_BLINK:
        setFlag(m_pen.attributes, TerminalCell::Blink, value->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        setFlag(m_pen.attributes, TerminalCell::Reverse, value->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        setFlag(m_pen.attributes, TerminalCell::Strike, value->boolean);
        break;
    case VTERM_ATTR_FOREGROUND:
        m_pen.foreground = toColor(value->color);
        TerminalCell::setLink(m_pen.foreground, m_pen.background, m_penLink);
        break;
    case VTERM_ATTR_BACKGROUND:
        m_pen.background = toColor(value->color);
        TerminalCell::setLink(m_pen.foreground, m_pen.background, m_penLink);
        break;
    default:
        break;
    }
    return 1;
}

int TerminalEmulator::setTermProperty(VTermProp property, VTermValue* value) {
    switch (property) {
    case VTERM_PROP_CURSORVISIBLE:
        m_cursorVisible = value->boolean;
        markCursorDirty();
        break;
    case VTERM_PROP_CURSORBLINK:
        m_cursorBlink = value->boolean;
        markCursorDirty();
        break;
    case VTERM_PROP_CURSORSHAPE:
        m_cursorShape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                        : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                           : CursorShape::Block;
        markCursorDirty();
        break;
    case VTERM_PROP_ALTSCREEN:
        m_grid.setAlternateScreen(value->boolean);
        break;
    case VTERM_PROP_REVERSE:
        m_reverseVideo = value->boolean;
        m_grid.markAllDirty();
        break;
    case VTERM_PROP_MOUSE:
        m_mouseMode = MouseMode(std::clamp(value->number, 0, 3));
        break;
    default:
        // Titles come from our own scan, which survives split reads.
        break;
    }
    return 1;
}

int TerminalEmulator::resizeCallback(int rows, int columns, VTermPos* delta) {
    delta->row += m_grid.resize(rows, columns, m_cursorRow);
    return 1;
}

int TerminalEmulator::setLineInfo(int row, const VTermLineInfo* info) {
    m_engineDoubleLines = m_engineDoubleLines || info->doublewidth || info->doubleheight;
    if (row < 0 || row >= m_grid.rows())
        return 1;
    TerminalLine& line = m_grid.line(row);
    line.lineInfo =
        uint8_t((line.lineInfo & TerminalLine::Wrapped) | info->doublewidth | (info->doubleheight << 1));
    m_grid.markDirty(row);
    return 1;
}

void TerminalEmulator::sendKey(VTermKey key, VTermModifier modifiers) {
    vterm_keyboard_key(m_vterm, key, modifiers);
}

void TerminalEmulator::sendCharacter(uint32_t character, VTermModifier modifiers) {
    vterm_keyboard_unichar(m_vterm, character, modifiers);
}

void TerminalEmulator::beginPaste() {
    vterm_keyboard_start_paste(m_vterm);
}

void TerminalEmulator::endPaste() {
    vterm_keyboard_end_paste(m_vterm);
}

void TerminalEmulator::focusIn() {
    vterm_state_focus_in(m_state);
}

void TerminalEmulator::focusOut() {
    vterm_state_focus_out(m_state);
}

void TerminalEmulator::writeClipboard(const QByteArray& payload) {
    const qsizetype separator = payload.indexOf(';');
    if (separator < 0)
        return;
    const QByteArray selections = payload.left(separator);
    const QByteArray data = payload.mid(separator + 1);
    if (data == "?") {
        // A program must never read the user's clipboard through the terminal.
        qCDebug(lcTerminal) << "Refused a clipboard read request";
        return;
    }
    int targets = selections.isEmpty() ? Clipboard : 0;
    for (const char selection : selections) {
        if (selection == 'c')
            targets |= Clipboard;
        else if (selection == 'p' || selection == 's')
            targets |= PrimarySelection;
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (targets == 0 || !decoded || decoded.decoded.isEmpty() || !m_client)
        return;
    m_client->emulatorClipboardWrite(QString::fromUtf8(decoded.decoded), targets);
}

const char* TerminalEmulator::brokenInvariant() const {
    if (m_cursorRow < 0 || m_cursorRow >= rows() || m_cursorColumn < 0 || m_cursorColumn >= columns())
        return "cursor outside the screen";
    return m_grid.brokenInvariant();
}

QString TerminalEmulator::rowText(int row) const {
    return lineText(m_grid.line(row));
}

QString TerminalEmulator::lineText(const TerminalLine& line) const {
    std::u32string text;
    text.reserve(line.cells.size());
    for (const TerminalCell& cell : line.cells) {
        if (cell.has(TerminalCell::WideTail))
            continue;
        if (cell.has(TerminalCell::Cluster))
            text.append(m_grid.cluster(cell.character()));
        else
            text.push_back(cell.isEmpty() ? U' ' : char32_t(cell.character()));
    }
    while (!text.empty() && text.back() == U' ')
        text.pop_back();
    return QString::fromStdU32String(text);
}

} // namespace kestrum

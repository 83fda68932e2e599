#pragma once

#include "TerminalFastPath.h"
#include "TerminalGrid.h"
#include "TerminalPendingWrap.h"
#include "TerminalStreamScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QHash>

#include <optional>
#include <string>
#include <vector>

#include <vterm.h>

namespace kestrum {

// The terminal model: libvterm's state layer parses the child's output and this class keeps the screen
// itself (TerminalGrid), because libvterm's own screen layer copies the whole screen on every line feed.
// It also works around what libvterm 0.1.4 gets wrong: strings and characters split across reads, broken
// UTF-8, control sequences with more parameters than it can hold, mode lists, REP, status requests it
// cannot answer, combining marks at the margin, the wrap pending there (xterm's rule: TerminalPendingWrap),
// wide characters at the edge, cursor saves and restores (one for each screen), cursor reports, one-line
// scroll regions, scroll regions left outside a resized screen, CSI s and CSI u, DECSTR, margins and the
// text, cursor moves and character edits they bound, wide characters in insert mode, protected characters,
// CSI 3 J, synchronized output and conceal, and adds what it lacks: hyperlinks, clipboard writes,
// wrapped-line marks, X10 mouse reports and mouse reports that respect the child's mouse mode. Everything
// runs on one thread.
class TerminalEmulator : private TerminalFastPath::Host {
public:
    enum ClipboardTarget { Clipboard = 1, PrimarySelection = 2 };

    class Client {
    public:
        virtual ~Client() = default;
        // Bytes for the child: answers to queries and encoded keys.
        virtual void emulatorReply(QByteArrayView bytes) = 0;
        virtual void emulatorTitleChanged(const QString& title) { Q_UNUSED(title) }
        virtual void emulatorDirectoryChanged(const std::optional<QString>& directory) { Q_UNUSED(directory) }
        virtual void emulatorBell() {}
        virtual void emulatorSynchronizedOutputChanged(bool active) { Q_UNUSED(active) }
        // A child's OSC 52 write; targets is a combination of ClipboardTarget.
        virtual void emulatorClipboardWrite(const QString& text, int targets) {
            Q_UNUSED(text)
            Q_UNUSED(targets)
        }
    };

    enum class CursorShape { Block, Underline, Bar };
    // Press: presses of buttons 1-3 alone, without modifiers (X10 compatibility, mode 9).
    enum class MouseMode { Off, Click, Drag, Move, Press };

    // Mouse button flags as xterm reports them: the button in the low bits (1-3 as 0-2, 4-7 as 64-67,
    // none as 3), Shift 4, Meta 8, Control 16, motion 32, and our own bit for a release.
    enum MouseFlag {
        MouseShift = 4,
        MouseMeta = 8,
        MouseControl = 16,
        MouseMotion = 32,
        MouseRelease = 1 << 10,
    };

    // libvterm halves the width of double-width lines: one column would leave them none.
    static constexpr int MinimumColumns = 2;

    // Bytes of an unfinished sequence kept back for the next chunk, at most.
    static constexpr qsizetype HoldLimit = 8192;

    TerminalEmulator(int rows, int columns, int scrollbackLimit = TerminalGrid::DefaultScrollbackLimit);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    void setClient(Client* client) { m_client = client; }

    void feed(QByteArrayView bytes);
    // Plain text and plain SGRs handled without the engine (the default). Off, the engine reads every
    // byte itself: slower, and the reference the fast path is checked against. Set before any feed.
    void setFastPath(bool on) { m_fastPath.setEnabled(on); }
    void resize(int rows, int columns);

    TerminalGrid& grid() { return m_grid; }
    const TerminalGrid& grid() const { return m_grid; }
    int rows() const { return m_grid.rows(); }
    int columns() const { return m_grid.columns(); }

    int cursorRow() const { return m_cursorRow; }
    int cursorColumn() const { return m_cursorColumn; }
    bool isCursorVisible() const { return m_cursorVisible; }
    bool isCursorBlinking() const { return m_cursorBlink; }
    CursorShape cursorShape() const { return m_cursorShape; }
    bool isReverseVideo() const { return m_reverseVideo; }
    MouseMode mouseMode() const { return m_mouseMode; }
    bool isSynchronizedOutput() const { return m_synchronized; }
    bool isApplicationKeypad() const { return m_scanner.applicationKeypad(); }
    const QString& title() const { return m_title; }

    // Keys and pastes, encoded for the modes the child has set; the bytes go to Client::emulatorReply.
    void sendKey(VTermKey key, VTermModifier modifiers);
    void sendCharacter(uint32_t character, VTermModifier modifiers);
    void beginPaste();
    void endPaste();
    void focusIn();
    void focusOut();

    // Flags for a press or release of a button (1-7; 0 for none).
    static int encodeMouseButton(int button, bool release, bool shift, bool meta, bool control);
    // Reports a mouse event to the child in the encoding it selected, at a cell clamped to the grid.
    // Nothing is written while the mouse mode is off. The engine has no pixel mode: pixels go unused.
    void sendMouseEvent(int flags, int column, int row, int pixelX, int pixelY);
    // Mouse tracking and its encodings back to their defaults, as for a new child.
    void resetMouseModes();

    // The target of a hyperlink id that screen cells carry (TerminalCell::link), empty when unknown.
    QString linkTarget(uint32_t link) const;
    // The same for the cells of a line: a screen row, or a copy of one or of a scroll-back line.
    QString linkTarget(const TerminalLine& line, uint32_t link) const;

    // The engine itself, for what this class does not wrap.
    VTerm* vterm() const { return m_vterm; }

    // What is wrong with the screen or the cursor, or nullptr (see TerminalGrid::brokenInvariant).
    const char* brokenInvariant() const;

    // Text of a screen row or a scroll-back line, trailing blanks dropped; wide characters once.
    QString rowText(int row) const;
    QString lineText(const TerminalLine& line) const;

private:
    friend struct TerminalEmulatorCallbacks;
    struct SavedCursor;

    void pass(const char* data, size_t size);
    void pass(QByteArrayView bytes);
    void passControls(const char* data, size_t size);
    void flushHeld();
    void inject(QByteArrayView bytes);
    bool replaces(TerminalStreamScanner::Event event) const;
    void replace(TerminalStreamScanner::Event event);
    void repeat(int count);
    size_t runWithinMargins(const char* data, size_t size);
    int probeWidth(const char* glyph, size_t length);
    void editCharacters();
    void reportCursor();
    // The cursor and the margins as xterm has them (TerminalMargins.cpp).
    VTermPos engineCursor() const;
    bool engineDecMode(int mode);
    bool engineOriginMode() { return engineDecMode(6); }
    int pendingWrapWidth() const;
    void restorePendingWrap(int width);
    TerminalPendingWrap::Saved savePendingWrap() const;
    void restoreSavedWrap(const TerminalPendingWrap::Saved& saved);
    void endEngineWrap();
    void autowrapChanged(bool on);
    void saveCursorExtras();
    void saveAgainInEngine(const SavedCursor& saved, int screen);
    void restoreCharsets(const char (&designations)[4], int shift);
    void softReset();
    void alignScreen();
    void backspaceWithinMargins();
    void tabWithinMargins(int count);
    void restoreCursor();
    void boundRestoredCursor(bool origin);
    void setLeftRightMargins();
    void leftRightModeChanged();
    void resetMargins();
    void moveWithinMargins();
    void returnToMargin(int column);
    bool insideColumnMargins(int column) const;
    void lineFeedWithinMargins();
    void reverseIndexWithinMargins();
    void writeWithinMargins(const char* data, size_t size);
    void printWithinMargins(const char* glyph, size_t length);
    void toLeftMarginAfterLineEdit();
    void saveDefaultCursor();
    void repairWideCharacters(int row, int startColumn, int endColumn);
    void apply(TerminalStreamScanner::Event event);
    void startHyperlink(const QByteArray& payload);
    void setPenLink(uint32_t link);
    uint32_t allocateLink(const QString& key, const QString& target);
    void writeClipboard(const QByteArray& payload);
    void markWrap(VTermPos position, int width);
    TerminalCell blankCell() const;
    void markCursorDirty();

    int putGlyph(VTermGlyphInfo* info, VTermPos position);
    int moveCursor(VTermPos position, VTermPos oldPosition, int visible);
    int scrollRect(VTermRect rect, int downward, int rightward);
    int moveRect(VTermRect destination, VTermRect source);
    int erase(VTermRect rect, bool selective);
    int initPen();
    int setPenAttribute(VTermAttr attribute, VTermValue* value);
    int setTermProperty(VTermProp property, VTermValue* value);
    int resizeCallback(int rows, int columns, VTermPos* delta);
    int setLineInfo(int row, const VTermLineInfo* info);

    // What the fast path tells of and asks about the state the engine's callbacks keep here.
    void applyPenAttribute(VTermAttr attribute, VTermValue* value) override {
        setPenAttribute(attribute, value);
    }
    bool hasEngineDoubleLines() const override { return m_engineDoubleLines; }
    bool isNarrowWrapAt(int row, int column) const override { return m_wrap.atNarrow(row, column); }
    // The shift before a glyph is for that glyph only.
    void directRunStarted() override { m_haveInsertShift = false; }
    void directRunEnded(int row, int last) override {
        m_wrap.lastGlyphRow = row;
        m_wrap.lastGlyphEnd = last;
    }
    bool mayHavePendingWrap() const override;
    void pendingWrapEnded() override;
    void textWritten() override;
    size_t attachMarks(const char* data, size_t size) override;

    VTerm* m_vterm = nullptr;
    VTermState* m_state = nullptr;
    TerminalGrid m_grid;
    TerminalStreamScanner m_scanner;
    // Under left and right margins in effect, text goes to the engine by runs that fit before the right
    // margin (writeWithinMargins).
    TerminalMargins& m_margins = m_scanner.margins();
    TerminalFastPath m_fastPath{m_grid, m_pen, *this};
    Client* m_client = nullptr;
    QByteArray m_held;
    QByteArray m_prefix; // kept back for the next write: a cut character, a held sequence that ended
    QByteArray m_joined;
    QByteArray m_utf8Carry; // a character cut by the end of a read
    QByteArray m_rewritten;
    std::vector<TerminalCell> m_scratch;

    // The last graphic character, for REP: the base of the last glyph, as xterm repeats it.
    uint32_t m_lastCharacter = 0;
    // The engine's one-column shift before a glyph in insert mode, which a wide glyph needs twice.
    VTermRect m_insertShift{};
    bool m_haveInsertShift = false;

    TerminalPen m_pen;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    bool m_cursorVisible = true;
    bool m_cursorBlink = true;
    CursorShape m_cursorShape = CursorShape::Block;
    bool m_reverseVideo = false;
    MouseMode m_mouseMode = MouseMode::Off;
    bool m_synchronized = false;
    QString m_title;
    bool m_suppressOutput = false;
    // Whether the engine ever marked a line double width or height: only then are its marks looked up.
    // Its marks only move with their rows after that, so the flag never needs to go back.
    bool m_engineDoubleLines = false;
    // Insert mode as the engine has it while it reads what was passed so far (the scan runs ahead).
    bool m_engineInsertMode = false;
    // The run of text being printed in insert mode under left and right margins began outside them.
    bool m_insertRunOutside = false;
    QByteArray* m_capturedOutput = nullptr; // the engine's output goes here instead, while set
    // A glyph printed only to leave the engine's wrap pending or to learn its width: the screen never sees
    // it.
    bool m_ghostGlyph = false;
    int m_probedWidth = 0;
    TerminalPendingWrap m_wrap;

    // A cursor save, one for each screen as in xterm (the engine keeps one for both). Beside what the engine
    // saves, what xterm saves and the engine does not: origin mode, a wrap pending there and the character
    // sets with the shift. And what the engine saved, to save it there again when the other screen's save
    // took its place.
    struct SavedCursor {
        bool origin = false;
        // A soft reset leaves the cursor where it stands (a wrap may be pending there) and the saved
        // cursor becomes the defaults: applied at the next restore.
        bool defaults = false;
        TerminalPendingWrap::Saved wrap;
        char designations[4] = {};
        int shift = 0;
        bool inEngine = false; // what follows was saved (else the defaults were)
        VTermPos position{};
        TerminalPen pen;
        bool visible = true;
        bool blink = true;
        CursorShape shape = CursorShape::Block;
    } m_saved[2];
    int m_engineSavedScreen = 0; // whose save the engine holds

    uint32_t m_penLink = 0;
};

} // namespace kestrum

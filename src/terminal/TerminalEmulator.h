#pragma once

#include "TerminalGrid.h"
#include "TerminalStreamScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>

#include <vterm.h>

namespace kestrum {

// The terminal model: libvterm's state layer parses the child's output and this class keeps the screen
// itself (TerminalGrid), because libvterm's own screen layer copies the whole screen on every line feed.
// It also works around what libvterm 0.1.4 gets wrong: strings split across reads, CSI 3 J, synchronized
// output and conceal. Everything runs on one thread.
class TerminalEmulator {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // Bytes for the child: answers to queries and encoded keys.
        virtual void emulatorReply(QByteArrayView bytes) = 0;
        virtual void emulatorTitleChanged(const QString& title) { Q_UNUSED(title) }
        virtual void emulatorDirectoryChanged(const std::optional<QString>& directory) { Q_UNUSED(directory) }
        virtual void emulatorBell() {}
        virtual void emulatorSynchronizedOutputChanged(bool active) { Q_UNUSED(active) }
    };

    enum class CursorShape { Block, Underline, Bar };
    enum class MouseMode { Off, Click, Drag, Move };

    // Bytes of an unfinished string sequence kept back for the next chunk, at most.
    static constexpr qsizetype HoldLimit = 8192;

    TerminalEmulator(int rows, int columns, int scrollbackLimit = TerminalGrid::DefaultScrollbackLimit);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    void setClient(Client* client) { m_client = client; }

    void feed(QByteArrayView bytes);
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

    // The engine itself, for what this class does not wrap (mouse reports).
    VTerm* vterm() const { return m_vterm; }

    // Text of a screen row or a scroll-back line, trailing blanks dropped; wide characters once.
    QString rowText(int row) const;
    QString lineText(const TerminalLine& line) const;

private:
    friend struct TerminalEmulatorCallbacks;

    void write(const char* data, size_t size);
    void apply(TerminalStreamScanner::Event event);
    TerminalCell blankCell() const;
    void markCursorDirty();

    int putGlyph(VTermGlyphInfo* info, VTermPos position);
    int moveCursor(VTermPos position, VTermPos oldPosition, int visible);
    int scrollRect(VTermRect rect, int downward, int rightward);
    int moveRect(VTermRect destination, VTermRect source);
    int erase(VTermRect rect);
    int initPen();
    int setPenAttribute(VTermAttr attribute, VTermValue* value);
    int setTermProperty(VTermProp property, VTermValue* value);
    int resizeCallback(int rows, int columns, VTermPos* delta);
    int setLineInfo(int row, const VTermLineInfo* info);

    VTerm* m_vterm = nullptr;
    VTermState* m_state = nullptr;
    TerminalGrid m_grid;
    TerminalStreamScanner m_scanner;
    Client* m_client = nullptr;
    QByteArray m_held;
    uint64_t m_unheldSequence = 0;
    std::vector<TerminalCell> m_scratch;

    uint32_t m_pen = 0;
    TerminalColor m_penForeground{};
    TerminalColor m_penBackground{};
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    bool m_cursorVisible = true;
    bool m_cursorBlink = true;
    CursorShape m_cursorShape = CursorShape::Block;
    bool m_reverseVideo = false;
    MouseMode m_mouseMode = MouseMode::Off;
    bool m_synchronized = false;
    QString m_title;
};

} // namespace kestrum

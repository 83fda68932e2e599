#pragma once

#include "TerminalEmulator.h"
#include "TerminalLinks.h"
#include "TerminalSelection.h"
#include "TerminalViewDelegate.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace kestrum {

class PtyProcess;
class TerminalFindBar;

// A terminal: one child process on a pseudo-terminal of its own, shown through the emulator's grid.
// Output is read and drawn on the GUI thread; only the rows that changed are repainted, at most once
// per display frame, and at once when the view was idle (a keystroke's echo shows without delay).
// The mouse goes to the child when it asked for it and reporting is allowed (Shift keeps it for the
// view); otherwise it selects text, opens links and scrolls the scroll-back.
class TerminalView : public QAbstractScrollArea, private TerminalEmulator::Client {
    Q_OBJECT
public:
    // Which links the view knows: none, those the program marks (OSC 8), or those and addresses in text.
    enum class LinkReporting { None, Explicit, Implicit };
    // When links are underlined, and whether opening one takes Ctrl with the click.
    enum class LinkHighlight { Hover, HoverWithModifier, Always, AlwaysWithModifier };

    // Lines the wheel scrolls per notch.
    static constexpr int WheelLines = 3;

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // Starts the executable (it is also the child's argv[0]) with the view's window size. Without an
    // environment the child gets defaultEnvironment(). Does nothing while a child still runs.
    bool startProcess(const QString& executable, const QStringList& arguments,
                      const std::optional<QStringList>& environment = std::nullopt);
    // Closes the channel and sends SIGTERM to the child; no exit event follows.
    void terminate();
    // 0 before the first start; the last child's id afterwards.
    pid_t processId() const;
    // The master's descriptor: -1 before the first start, after its end and after terminate().
    int ptyDescriptor() const;
    bool isProcessRunning() const;
    static QStringList defaultEnvironment();

    void setProcessDelegate(std::weak_ptr<TerminalViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<TerminalViewDelegate> processDelegate() const { return m_delegate.lock(); }

    // Parses output and schedules the repaint of what changed.
    void feed(QByteArrayView bytes);
    // Bytes to the child as they are (encoded keys, reports).
    void send(QByteArrayView bytes);
    // Text as the user pastes it: line ends as Enter, bracketed when the child asked for it.
    void paste(const QString& text);

    TerminalEmulator& terminal() { return *m_emulator; }
    const TerminalEmulator& terminal() const { return *m_emulator; }

    static QFont defaultFont();
    // Setting what is already set changes nothing: no new metrics, no resize, no repaint.
    void setTerminalFont(const QFont& font);
    // The font as given; the one drawn with (m_fonts) has its spacing fitted to the cell.
    QFont terminalFont() const { return m_requestedFont; }
    void setForegroundColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    QColor foregroundColor() const { return QColor::fromRgb(m_foreground); }
    QColor backgroundColor() const { return QColor::fromRgb(m_background); }

    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    // Lines scrolled back from the live screen (0 shows the live screen).
    int scrollOffset() const { return m_scrollOffset; }
    void scrollToBottom();
    // Moves through the scroll-back: positive towards older lines.
    void scrollLines(int lines);

    void setMouseReportingAllowed(bool allowed);
    bool allowsMouseReporting() const { return m_mouseReportingAllowed; }
    // Reporting is allowed and the child asked for mouse events.
    bool isReportingMouse() const;
    void setLinkReporting(LinkReporting reporting);
    LinkReporting linkReporting() const { return m_linkReporting; }
    void setLinkHighlight(LinkHighlight highlight);
    LinkHighlight linkHighlight() const { return m_linkHighlight; }
    // The link under a point of the viewport, when links are reported.
    std::optional<TerminalLink> linkAt(QPoint position) const;

    bool hasSelection() const { return !m_selection.isEmpty(); }
    const TerminalSelection& selection() const { return m_selection; }
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copySelection();
    void pasteFromClipboard(QClipboard::Mode mode = QClipboard::Clipboard);

    // The find bar, made on first use.
    TerminalFindBar* findBar();
    void showFindBar();
    void closeFindBar();
    void findNext();
    void findPrevious();
    const std::vector<TerminalRange>& findMatches() const { return m_findMatches; }
    int currentFindMatch() const { return m_currentMatch; }

    // The bell's flash is showing.
    bool isFlashing() const { return m_flashing; }

    // Paints the viewport's contents into any painter (the view's own paint, benchmarks, snapshots).
    void paintContents(QPainter& painter, const QRect& area);

    void setSynchronizedOutputTimeout(int milliseconds) { m_synchronizedTimer.setInterval(milliseconds); }
    bool isHoldingRepaints() const { return m_holdRepaints; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    // Each chunk read from the pseudo-terminal, on the GUI thread; the base hands it to feed().
    virtual void receiveOutput(QByteArrayView chunk);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct PendingEvent {
        enum Kind { Title, Directory } kind;
        std::optional<QString> text;
    };

    void emulatorReply(QByteArrayView bytes) override;
    void emulatorTitleChanged(const QString& title) override;
    void emulatorDirectoryChanged(const std::optional<QString>& directory) override;
    void emulatorBell() override;
    void emulatorSynchronizedOutputChanged(bool active) override;
    void emulatorClipboardWrite(const QString& text, int targets) override;

    void processExited(std::optional<int> status);
    void deliverPendingEvents();
    void updateGridSize();
    void updateScrollBar();
    void scheduleRepaint();
    void flushDamage();
    void updateCursorRow();
    void restartCursorBlink();
    bool encodeKey(QKeyEvent* event);
    bool handleViewKey(QKeyEvent* event);

    // Mouse, selection, links and find (TerminalViewMouse.cpp).
    TerminalPoint cellAt(QPoint position) const;
    TerminalPoint boundaryAt(QPoint position) const;
    qint64 lineOfVisibleRow(int row) const;
    void reportMouse(QPoint position, int flags);
    void handlePress(QMouseEvent* event);
    void extendSelectionTo(QPoint position);
    void autoScrollSelection();
    void publishSelection();
    void updateHover(QPoint position, Qt::KeyboardModifiers modifiers);
    void setHoverLink(std::optional<TerminalLink> link);
    bool linkModifierSatisfied(Qt::KeyboardModifiers modifiers) const;
    bool linksUnderlined(Qt::KeyboardModifiers modifiers) const;
    void openLink(const TerminalLink& link);
    void contentChanged();
    void runFind(bool keepPlace);
    void showMatch(int index);
    void placeFindBar();
    void paintHighlights(QPainter& painter, int row, qint64 line, const TerminalCells& cells, int count,
                         const std::vector<QRgb>& foregrounds);

    const TerminalLine* visibleLine(int row) const;
    void paintRow(QPainter& painter, int row, int width);
    void paintCursor(QPainter& painter);
    void paintPreedit(QPainter& painter);
    bool fitsCell(uint32_t character);
    QRect cursorRect() const;

    PtyProcess* m_process;
    std::unique_ptr<TerminalEmulator> m_emulator;
    std::weak_ptr<TerminalViewDelegate> m_delegate;
    std::vector<PendingEvent> m_pendingEvents;

    QFont m_requestedFont;
    std::array<QFont, 4> m_fonts; // regular, bold, italic, bold italic
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_underlineOffset = 14;
    int m_strikeOffset = 8;
    int m_lineWidth = 1;
    std::vector<int8_t> m_fitsCell; // per BMP character: 0 unknown, 1 draws in its cell, -1 not
    QRgb m_foreground;
    QRgb m_background;

    int m_scrollOffset = 0;
    uint64_t m_seenPushed = 0;
    bool m_updatingScrollBar = false;

    QTimer m_frameTimer;
    QElapsedTimer m_sinceFlush;
    QTimer m_synchronizedTimer;
    bool m_holdRepaints = false;
    bool m_fullRepaint = true;
    QTimer m_blinkTimer;
    bool m_blinkOn = true;
    bool m_focused = false;

    mutable TerminalLine m_historyLine; // a scroll-back line decoded for painting

    QString m_preedit;
    int m_preeditCursor = 0;

    bool m_mouseReportingAllowed = true;
    Qt::MouseButtons m_reportedButtons;
    int m_wheelRemainder = 0;

    TerminalSelection m_selection;
    bool m_selecting = false;
    bool m_dragged = false;
    QPoint m_pressPosition;
    QPoint m_lastMousePosition;
    ulong m_lastPressTime = 0;
    int m_clickCount = 0;
    QTimer m_autoScrollTimer;

    LinkReporting m_linkReporting = LinkReporting::Implicit;
    LinkHighlight m_linkHighlight = LinkHighlight::Hover;
    std::optional<TerminalLink> m_hoverLink;
    std::optional<TerminalPoint> m_hoverCell;
    std::optional<TerminalLink> m_pressLink;
    bool m_linkModifierHeld = false;
    std::vector<TerminalLink> m_paintLinks; // addresses on screen while links are always underlined

    TerminalFindBar* m_findBar = nullptr;
    std::vector<TerminalRange> m_findMatches;
    int m_currentMatch = -1;
    QTimer m_findTimer;

    bool m_flashing = false;
    QTimer m_flashTimer;
};

} // namespace kestrum

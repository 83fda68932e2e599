#pragma once

#include "DeferredTimer.h"
#include "TerminalEmulator.h"
#include "TerminalLinks.h"
#include "TerminalRenderer.h"
#include "TerminalScrollArea.h"
#include "TerminalSelection.h"
#include "TerminalViewDelegate.h"

#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRegion>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace kestrum {

class PtyProcess;
class TerminalFindBar;

// A terminal: one child process on a pseudo-terminal of its own, shown through the emulator's grid.
// Output is read and parsed on the process's reader thread, into the emulator under the view's lock; the
// GUI thread takes the rows that changed, at most once per display frame (at once when the view was idle,
// so a keystroke's echo shows without delay), and paints its copy of them. A hidden view keeps parsing.
// The reader parses in short holds of the lock and lets the GUI thread go first when it asks, so a frame
// waits at most for the slice in hand; one frame's work takes the lock once.
// The mouse goes to the child when it asked for it and reporting is allowed (Shift keeps it for the
// view); otherwise it selects text and opens links. The wheel scrolls the scroll-back; a
// TerminalWheelReporter sends it to the child instead.
// A new view is dormant: it holds its settings but no emulator, process, frame or font until something
// needs them (showing, starting, feeding, reading its terminal, asking for its cells or text); then it
// makes them at once, and answers as if it had always had them.
class TerminalView : public TerminalScrollArea, private TerminalEmulator::Client {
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

    // Parses output and schedules the repaint of what changed. From the reader thread, or from the GUI
    // thread (which then sees the result at once).
    void feed(QByteArrayView bytes);
    // Bytes to the child as they are (encoded keys, reports). From any thread.
    void send(QByteArrayView bytes);
    // Text as the user pastes it: line ends as Enter, other controls as spaces, bracketed when the child
    // asked for it.
    void paste(const QString& text);

    // The emulator under the view's lock, which the reader thread takes for each chunk it parses: hold it
    // briefly, and not across a call that ends the child.
    class LockedTerminal {
    public:
        LockedTerminal(std::recursive_mutex& mutex, TerminalEmulator& emulator)
            : m_lock(mutex), m_emulator(&emulator) {}
        TerminalEmulator* operator->() const { return m_emulator; }
        TerminalEmulator& operator*() const { return *m_emulator; }

    private:
        std::unique_lock<std::recursive_mutex> m_lock;
        TerminalEmulator* m_emulator;
    };
    LockedTerminal lockedTerminal() const {
        materialize();
        return {m_terminalMutex, *m_emulator};
    }
    // Without the lock: for a view whose output only comes through feed() on the GUI thread.
    TerminalEmulator& terminal() {
        materialize();
        return *m_emulator;
    }
    const TerminalEmulator& terminal() const {
        materialize();
        return *m_emulator;
    }
    // Whether the view made its emulator, process, frame and font (see the class's note).
    bool isMaterialized() const { return m_emulator != nullptr; }

    static QFont defaultFont();
    // Setting what is already set changes nothing: no new metrics, no resize, no repaint.
    void setTerminalFont(const QFont& font);
    // The font as given; the renderer's faces have their spacing fitted to the cell.
    QFont terminalFont() const { return m_requestedFont; }
    void setForegroundColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    QColor foregroundColor() const { return QColor::fromRgb(m_foreground); }
    QColor backgroundColor() const { return QColor::fromRgb(m_background); }

    int cellWidth() const {
        materialize();
        return m_renderer.cellWidth();
    }
    int cellHeight() const {
        materialize();
        return m_renderer.cellHeight();
    }
    // Lines scrolled back from the live screen (0 shows the live screen).
    int scrollOffset() const { return m_scrollOffset; }
    void scrollToBottom();
    // Moves through the scroll-back: positive towards older lines.
    void scrollLines(int lines);

    void setMouseReportingAllowed(bool allowed);
    bool allowsMouseReporting() const { return m_mouseReportingAllowed; }
    // Reporting is allowed and the child asked for mouse events.
    bool isReportingMouse() const;
    // Whether a button pressed with these modifiers goes to the child rather than to the view: Shift
    // keeps it for the view, and so do Alt and Control in X10 mode, which reports presses alone.
    bool reportsPress(Qt::KeyboardModifiers modifiers) const;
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
    // Each chunk read from the pseudo-terminal, on the reader thread; the base hands it to feed().
    virtual void receiveOutput(QByteArrayView chunk);
    // Stops reading the child's output: a subclass whose receiveOutput uses its own members calls it
    // first in its destructor.
    void stopReadingOutput();

    void frameRequested() override;
    void setupFrame(QWidget& viewport, QScrollBar& scrollBar) override;
    void setVisible(bool visible) override;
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
    // What the engine told while parsing, for the GUI thread.
    struct PendingEvent {
        enum Kind { Title, Directory, Bell, Clipboard, Synchronized } kind;
        std::optional<QString> text;
        int value = 0; // clipboard targets; synchronized output on or off
    };

    // The GUI thread's copy of what it paints: the visible rows as they were when last taken.
    struct Frame {
        std::vector<TerminalLine> rows;
        std::vector<uint8_t> current; // per row: taken since the last change of what the rows show
        QHash<uint32_t, QString> clusters;
        uint64_t pushed = 0; // the scroll-back's line count then, for line numbers
        int columns = 0;
        int offset = 0; // the scroll offset the rows were taken at
        int cursorRow = 0;
        int cursorColumn = 0;
        bool cursorVisible = true;
        bool cursorBlinking = true;
        TerminalEmulator::CursorShape cursorShape = TerminalEmulator::CursorShape::Block;
        bool reverse = false;
    };

    void emulatorReply(QByteArrayView bytes) override;
    void emulatorTitleChanged(const QString& title) override;
    void emulatorDirectoryChanged(const std::optional<QString>& directory) override;
    void emulatorBell() override;
    void emulatorSynchronizedOutputChanged(bool active) override;
    void emulatorClipboardWrite(const QString& text, int targets) override;

    void materialize() const {
        if (!m_emulator)
            const_cast<TerminalView*>(this)->makeTerminal();
    }
    void makeTerminal();
    void processExited(std::optional<int> status);
    // The lock for the GUI thread, ahead of the reader's next slice.
    void lockFirst(std::unique_lock<std::recursive_mutex>& lock);
    // The reader, before a slice: waits while the GUI thread waits for the lock.
    void yieldTurn();
    void paintFrame(QPainter& painter, const QRect& area);
    void takeOutput();
    void deliverEvents(std::vector<PendingEvent>& events);
    QRegion takeRows(const QRect* area);
    void copyRow(int row);
    void updateGridSize();
    void updateScrollBar();
    void scheduleRepaint();
    void flushDamage();
    void updateCursorRow();
    void restartCursorBlink();
    bool encodeKey(QKeyEvent* event);
    // What the engine sends for a key, kept from the child.
    QByteArray engineKey(VTermKey key, VTermModifier modifiers);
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

    // The buffer line a row of the frame shows.
    qint64 frameLine(int row) const { return qint64(m_frame.pushed) + row - m_frame.offset; }
    void paintRow(QPainter& painter, int row, int width);
    void paintCursor(QPainter& painter);
    void paintPreedit(QPainter& painter);
    QRect cursorRect() const;
    QRect liveCursorRect() const;

    PtyProcess* m_process = nullptr;
    // Guards the emulator, the pending events and the flags beside them.
    mutable std::recursive_mutex m_terminalMutex;
    std::unique_ptr<TerminalEmulator> m_emulator;
    std::weak_ptr<TerminalViewDelegate> m_delegate;
    std::vector<PendingEvent> m_pendingEvents;
    bool m_contentChanged = false;          // since the GUI thread last took the output
    std::atomic<bool> m_takePosted = false; // also while a frame is pending: the frame takes the output
    std::atomic<bool> m_turnWanted = false; // the GUI thread waits for the lock
    std::mutex m_turnMutex;
    std::condition_variable m_turnTaken;
    bool m_frameDue = false;
    Frame m_frame;

    QFont m_requestedFont;
    TerminalRenderer m_renderer;
    QRgb m_foreground;
    QRgb m_background;

    int m_scrollOffset = 0;
    uint64_t m_seenPushed = 0;
    bool m_updatingScrollBar = false;

    DeferredTimer m_frameTimer;
    QElapsedTimer m_sinceFlush;
    DeferredTimer m_synchronizedTimer;
    bool m_holdRepaints = false;
    bool m_synchronizedExpired = false; // the child's update took too long: shown as it stands
    bool m_fullRepaint = true;
    DeferredTimer m_blinkTimer;
    bool m_blinkOn = true;
    bool m_focused = false;

    QString m_preedit;
    int m_preeditCursor = 0;

    QByteArray* m_capturedReply = nullptr; // replies go here instead of to the child, while set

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
    DeferredTimer m_autoScrollTimer;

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
    DeferredTimer m_findTimer;

    bool m_flashing = false;
    DeferredTimer m_flashTimer;
};

} // namespace kestrum

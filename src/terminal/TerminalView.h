#pragma once

#include "TerminalEmulator.h"
#include "TerminalViewDelegate.h"

#include <QAbstractScrollArea>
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

// A terminal: one child process on a pseudo-terminal of its own, shown through the emulator's grid.
// Output is read and drawn on the GUI thread; only the rows that changed are repainted, at most once
// per display frame, and at once when the view was idle (a keystroke's echo shows without delay).
class TerminalView : public QAbstractScrollArea, private TerminalEmulator::Client {
    Q_OBJECT
public:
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
    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return m_fonts[0]; }
    void setForegroundColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    QColor foregroundColor() const { return QColor::fromRgb(m_foreground); }
    QColor backgroundColor() const { return QColor::fromRgb(m_background); }

    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    // Lines scrolled back from the live screen (0 shows the live screen).
    int scrollOffset() const { return m_scrollOffset; }
    void scrollToBottom();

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

    void processExited(std::optional<int> status);
    void deliverPendingEvents();
    void updateGridSize();
    void updateScrollBar();
    void scheduleRepaint();
    void flushDamage();
    void updateCursorRow();
    void restartCursorBlink();
    bool encodeKey(QKeyEvent* event);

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
};

} // namespace kestrum

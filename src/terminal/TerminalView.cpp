/*
 * Shows a terminal whose emulator is fed by a child process on a pseudo-terminal, and sends the
 * user's keys, pastes and input-method text back to that child. Output from the reader thread goes
 * through feed, which parses it in slices under m_terminalMutex, marks whether content changed and
 * queues emulator events; takeOutput then runs on the GUI thread to deliver those events and
 * schedule a repaint. scheduleRepaint holds flushes to at most one per display frame; flushDamage
 * and takeRows copy changed rows into m_frame, which paintEvent draws. lockFirst and yieldTurn let
 * the GUI thread take the lock ahead of the reader. A view stays dormant, with no emulator or
 * process, until makeTerminal builds both at once.
 */
#include "TerminalView.h"

#include "PtyProcess.h"
#include "TerminalEnvironment.h"
#include "TerminalFindBar.h"
#include "TerminalKeyEncoding.h"

#include "platform/NumLock.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrum {

namespace {

// Timer intervals in milliseconds, for cursor blink, the cap on a synchronized update, the bell
// flash, the delay before searching again and the selection auto-scroll step.
constexpr int CursorBlinkInterval = 530;
constexpr int SynchronizedOutputLimit = 1000;
constexpr int BellFlashDuration = 120;
constexpr int FindRefreshDelay = 150;
constexpr int AutoScrollInterval = 50;
// How long the reader waits for the GUI thread to take the lock it asked for before parsing on.
constexpr auto TurnWait = std::chrono::milliseconds(20);
// The most the reader parses under one hold of the lock.
constexpr qsizetype FeedSlice = 16384;

} // namespace

// Only the font and colours are set here; the emulator and process wait for makeTerminal, so a
// view that is never shown never starts either.
TerminalView::TerminalView(QWidget* parent)
    : TerminalScrollArea(parent), m_requestedFont(defaultFont()), m_foreground(qRgb(0xdc, 0xe0, 0xe5)),
      m_background(qRgb(0x06, 0x0b, 0x10)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);

    // Started by scheduleRepaint with the time left until the next frame may be flushed.
    m_frameTimer.setSingleShot(true);
    // The frame takes what the reader parsed meanwhile; it did not wake this thread for it.
    m_frameTimer.callOnTimeout(this, [this] {
        // m_frameDue makes takeOutput call scheduleRepaint even when nothing changed, and the
        // timer has stopped by now, so that call can flush.
        m_frameDue = true;
        takeOutput();
    });
    // Bounds how long a child's synchronized update can hold repaints back: 1000 ms after it
    // begins.
    m_synchronizedTimer.setSingleShot(true);
    m_synchronizedTimer.setInterval(SynchronizedOutputLimit);
    m_synchronizedTimer.callOnTimeout(this, [this] {
        // A child that never ends its update must not freeze the display.
        m_holdRepaints = false;
        // Lets takeRows copy rows again even though the emulator still reports synchronized
        // output.
        m_synchronizedExpired = true;
        scheduleRepaint();
    });
    // The bell sets m_flashing, and paintFrame lays a light overlay on the view until this fires
    // 120 ms later.
    m_flashTimer.setSingleShot(true);
    m_flashTimer.setInterval(BellFlashDuration);
    m_flashTimer.callOnTimeout(this, [this] {
        m_flashing = false;
        viewport()->update();
    });
    // Output changes what was found; searching again once it settles is enough.
    m_findTimer.setSingleShot(true);
    m_findTimer.setInterval(FindRefreshDelay);
    m_findTimer.callOnTimeout(this, [this] { runFind(true); });
    // Unlike the others this timer repeats every 50 ms until it is stopped.
    m_autoScrollTimer.setInterval(AutoScrollInterval);
    m_autoScrollTimer.callOnTimeout(this, [this] { autoScrollSelection(); });
    m_blinkTimer.setInterval(CursorBlinkInterval);
    m_blinkTimer.callOnTimeout(this, [this] {
        // A steady cursor that is already on stays on; a steady cursor that a blink left off is
        // turned on by one more tick.
        if (!m_frame.cursorBlinking && m_blinkOn)
            return;
        m_blinkOn = !m_blinkOn;
        updateCursorRow();
    });
}

// A null process means the view was never made, so there is nothing to stop.
TerminalView::~TerminalView() {
    if (!m_process)
        return;
    // Reading stops and the handlers that capture this view are cleared before the process is
    // deleted, so no output or exit callback is left pointing at this view.
    m_process->stopReading();
    m_process->setOutputHandler({});
    m_process->setExitHandler({});
    delete m_process;
}

// Everything a dormant view left for later, in one go, so that it answers from then on as if it had
// been made whole.
void TerminalView::makeTerminal() {
    // Once made, a second call only rebuilds the frame; the emulator and process are made once.
    if (m_emulator) {
        makeFrame();
        return;
    }
    // 24 by 80 until updateGridSize fits the grid to the viewport; a viewport smaller than one
    // cell keeps this size.
    m_emulator = std::make_unique<TerminalEmulator>(24, 80);
    m_emulator->setClient(this);
    m_process = new PtyProcess(this);
    m_process->setOutputHandler([this](QByteArrayView chunk) { receiveOutput(chunk); });
    m_process->setExitHandler([this](std::optional<int> status) { processExited(status); });
    m_renderer.setFont(m_requestedFont);
    m_fullRepaint = true;
    // The viewport's first resize sizes the grid: the emulator and the font come first.
    makeFrame();
    if (m_findBar)
        m_findBar->raise();
    updateGridSize();
    scheduleRepaint();
}

void TerminalView::frameRequested() {
    makeTerminal();
}

// The viewport is opaque because paintFrame covers every pixel of the area it paints: each row's
// background spans the full width, and whatever lies below the last row is filled.
void TerminalView::setupFrame(QWidget& viewport, QScrollBar& scrollBar) {
    viewport.setAttribute(Qt::WA_OpaquePaintEvent);
    viewport.setCursor(Qt::IBeamCursor);
    viewport.setMouseTracking(true);
    scrollBar.setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: "
                       "3px; min-height: 24px;"
                       " margin: 1px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

void TerminalView::setVisible(bool visible) {
    // Made before showing, so that the frame shows with the view and its size reaches the grid.
    if (visible)
        materialize();
    TerminalScrollArea::setVisible(visible);
}

QStringList TerminalView::defaultEnvironment() {
    return defaultTerminalEnvironment();
}

// Returns false while a child is still running; otherwise returns what the process's start
// reports.
bool TerminalView::startProcess(const QString& executable, const QStringList& arguments,
                                const std::optional<QStringList>& environment) {
    materialize();
    if (m_process->isRunning())
        return false;
    // A new child (a resumed session on the same view) must not inherit the last one's mouse modes.
    lockedTerminal()->resetMouseModes();
    takeOutput();
    m_reportedButtons = {};
    // The grid is fitted first so the child starts with the viewport's size; the pixel size
    // follows from it, e.g. 80 columns of 8 px cells give 640 px.
    updateGridSize();
    int columns = 0;
    int rows = 0;
    {
        const LockedTerminal terminal = lockedTerminal();
        columns = terminal->columns();
        rows = terminal->rows();
    }
    // With no list given the default environment is used; an empty list is passed on as it is.
    return m_process->start(executable, arguments, environment ? *environment : defaultEnvironment(), columns,
                            rows, columns * cellWidth(), rows * cellHeight());
}

void TerminalView::terminate() {
    if (m_process)
        m_process->terminate();
}

// 0 and -1 below stand for a view whose process was never made.
pid_t TerminalView::processId() const {
    return m_process ? m_process->processId() : 0;
}

int TerminalView::ptyDescriptor() const {
    return m_process ? m_process->masterDescriptor() : -1;
}

bool TerminalView::isProcessRunning() const {
    return m_process && m_process->isRunning();
}

void TerminalView::receiveOutput(QByteArrayView chunk) {
    feed(chunk);
}

void TerminalView::stopReadingOutput() {
    if (m_process)
        m_process->stopReading();
}

// The output handler may call this from the reader thread; calls on the GUI thread take the output
// at once, and others post takeOutput.
void TerminalView::feed(QByteArrayView bytes) {
    // The reader thread feeds a made view only: its process is made with the rest.
    materialize();
    const bool onGuiThread = QThread::currentThread() == thread();
    bool take = false;
    // In slices, so that the GUI thread never waits long for the lock: between them the reader lets it
    // go first.
    qsizetype offset = 0;
    // Bytes go to the emulator in slices of at most 16384, e.g. 40000 bytes as 16384, 16384 and
    // 7232; an empty input still passes one empty slice and checks for pending events.
    do {
        if (!onGuiThread)
            yieldTurn();
        const std::lock_guard lock(m_terminalMutex);
        const TerminalGrid& grid = m_emulator->grid();
        // Scroll-back counts are read before parsing because lines pushed into or dropped from
        // history change what a scrolled-back view shows, even where no screen row is marked
        // damaged.
        const uint64_t pushed = grid.scrollbackPushed();
        const uint64_t dropped = grid.scrollbackDropped();
        m_emulator->feed(bytes.sliced(offset, std::min(FeedSlice, bytes.size() - offset)));
        if (grid.isDamaged() || grid.scrollbackPushed() != pushed || grid.scrollbackDropped() != dropped)
            m_contentChanged = true;
        // m_contentChanged stays set across slices until takeOutput clears it, so the last slice's
        // check also covers the earlier ones.
        take = m_contentChanged || !m_pendingEvents.empty();
        offset += FeedSlice;
    } while (offset < bytes.size());
    if (!take)
        return;
    // m_takePosted keeps at most one queued takeOutput pending however many chunks the reader
    // feeds.
    if (onGuiThread)
        takeOutput();
    else if (!m_takePosted.exchange(true))
        QMetaObject::invokeMethod(this, &TerminalView::takeOutput, Qt::QueuedConnection);
}

// Marks that the GUI thread wants the terminal lock, so a reader between slices waits in yieldTurn
// rather than taking the lock again first. The lock is recursive, so a GUI thread that already
// holds it gets it at once.
void TerminalView::lockFirst(std::unique_lock<std::recursive_mutex>& lock) {
    m_turnWanted = true;
    lock.lock();
    m_turnWanted = false;
    { const std::lock_guard turn(m_turnMutex); }
    m_turnTaken.notify_all();
}

// Returns at once unless the GUI thread wants the lock; otherwise waits until it has the lock or
// 20 ms pass, whichever comes first.
void TerminalView::yieldTurn() {
    if (!m_turnWanted)
        return;
    std::unique_lock turn(m_turnMutex);
    m_turnTaken.wait_for(turn, TurnWait, [this] { return !m_turnWanted; });
}

// On the GUI thread, after output was parsed: what changed is scheduled for painting, and the events the
// engine told reach their receivers, never from inside the engine.
void TerminalView::takeOutput() {
    // Events are swapped out under the lock but delivered after it is released, since a delegate
    // may lock the terminal again or delete the view.
    bool changed = false;
    std::vector<PendingEvent> events;
    {
        std::unique_lock lock(m_terminalMutex, std::defer_lock);
        lockFirst(lock);
        changed = std::exchange(m_contentChanged, false);
        events.swap(m_pendingEvents);
        // The frame's work in the same turn: what it locks again is held already.
        if (changed || std::exchange(m_frameDue, false))
            scheduleRepaint();
        if (changed)
            contentChanged();
    }
    if (!events.empty()) {
        QPointer<TerminalView> self(this);
        deliverEvents(events);
        if (!self)
            return;
    }
    // While a frame is pending, what the reader parses waits for it without waking this thread.
    if (m_frameTimer.isActive()) {
        // The flag stays set, so the reader posts nothing while a frame is pending; the frame
        // timer's own takeOutput picks up what was parsed in the meantime.
        m_takePosted = true;
        return;
    }
    m_takePosted = false;
    // A reader in the middle of a chunk sees the flag cleared and calls again when it is done.
    const std::unique_lock lock(m_terminalMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if ((m_contentChanged || !m_pendingEvents.empty()) && !m_takePosted.exchange(true))
        QMetaObject::invokeMethod(this, &TerminalView::takeOutput, Qt::QueuedConnection);
}

void TerminalView::send(QByteArrayView bytes) {
    // Without a child, nothing takes the bytes.
    if (m_process)
        m_process->write(bytes);
}

void TerminalView::paste(const QString& text) {
    // Line ends become carriage returns, e.g. "a\r\nb\nc" becomes "a\rb\rc".
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    normalized.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Pasted text must not be able to end the bracket early and run as typed commands.
    static const QString closing = QStringLiteral("\x1b[201~");
    // Removed in a loop because a removal can join the pieces around it into a new closing
    // sequence, e.g. "\x1b[20" + "\x1b[201~" + "1~" leaves "\x1b[201~".
    while (normalized.contains(closing))
        normalized.remove(closing);
    // Nor act as keys: controls other than tab and Enter, and DEL, arrive as spaces.
    for (QChar& character : normalized) {
        const char16_t code = character.unicode();
        // ESC (0x1b), for example, becomes a space, while tab and carriage return pass through;
        // newlines were already turned into carriage returns above.
        if ((code < 0x20 && code != u'\t' && code != u'\r') || code == 0x7f)
            character = QLatin1Char(' ');
    }
    scrollToBottom();
    // The terminal stays locked from beginPaste to endPaste, so the reader cannot parse output in
    // between.
    const LockedTerminal terminal = lockedTerminal();
    terminal->beginPaste();
    send(normalized.toUtf8());
    terminal->endPaste();
}

void TerminalView::emulatorReply(QByteArrayView bytes) {
    // While engineKey is capturing, the emulator's reply goes into its buffer instead of to the
    // child.
    if (m_capturedReply)
        m_capturedReply->append(bytes);
    else
        send(bytes);
}

// Returns the bytes the emulator produces for a key instead of sending them. The lock is held
// while capturing, so no reply from the reader's parsing can land in the buffer.
QByteArray TerminalView::engineKey(VTermKey key, VTermModifier modifiers) {
    QByteArray bytes;
    const LockedTerminal terminal = lockedTerminal();
    m_capturedReply = &bytes;
    terminal->sendKey(key, modifiers);
    m_capturedReply = nullptr;
    return bytes;
}

// These callbacks run inside the emulator's parse under the lock, possibly on the reader thread,
// so they only queue events; takeOutput delivers them on the GUI thread in the order they came.
void TerminalView::emulatorTitleChanged(const QString& title) {
    m_pendingEvents.push_back({PendingEvent::Title, title});
}

void TerminalView::emulatorDirectoryChanged(const std::optional<QString>& directory) {
    m_pendingEvents.push_back({PendingEvent::Directory, directory});
}

void TerminalView::emulatorBell() {
    m_pendingEvents.push_back({PendingEvent::Bell, std::nullopt});
}

void TerminalView::emulatorClipboardWrite(const QString& text, int targets) {
    m_pendingEvents.push_back({PendingEvent::Clipboard, text, targets});
}

void TerminalView::emulatorSynchronizedOutputChanged(bool active) {
    m_pendingEvents.push_back({PendingEvent::Synchronized, std::nullopt, active ? 1 : 0});
}

// Events are handled in the order they were queued. A delegate callback may delete the view, so
// self is checked after each one.
void TerminalView::deliverEvents(std::vector<PendingEvent>& events) {
    QPointer<TerminalView> self(this);
    for (const PendingEvent& event : events) {
        switch (event.kind) {
        case PendingEvent::Bell:
            m_flashing = true;
            m_flashTimer.start();
            viewport()->update();
            // The system beep sounds only when the window is not active; the flash is always
            // shown.
            if (!isActiveWindow())
                QApplication::beep();
            break;
        case PendingEvent::Clipboard: {
            QClipboard* clipboard = QGuiApplication::clipboard();
            // targets is a bit set, so one write can reach both the clipboard and the primary
            // selection; the primary selection is used only where the platform supports it.
            if (event.value & TerminalEmulator::Clipboard)
                clipboard->setText(event.text.value_or(QString()), QClipboard::Clipboard);
            if ((event.value & TerminalEmulator::PrimarySelection) && clipboard->supportsSelection())
                clipboard->setText(event.text.value_or(QString()), QClipboard::Selection);
            break;
        }
        case PendingEvent::Synchronized:
            // A new begin or end clears the expiry, so the next update is held back again in full.
            m_synchronizedExpired = false;
            if (event.value) {
                m_holdRepaints = true;
                m_synchronizedTimer.start();
            } else {
                m_synchronizedTimer.stop();
                m_holdRepaints = false;
                scheduleRepaint();
            }
            break;
        case PendingEvent::Title:
        case PendingEvent::Directory:
            if (const std::shared_ptr<TerminalViewDelegate> delegate = m_delegate.lock()) {
                if (event.kind == PendingEvent::Title)
                    delegate->terminalTitleChanged(*this, event.text.value_or(QString()));
                else
                    delegate->terminalDirectoryChanged(*this, event.text);
                if (!self)
                    return;
            }
            break;
        }
    }
}

// The view may be deleted while the pending output is taken, so self is checked before the
// delegate is told.
void TerminalView::processExited(std::optional<int> status) {
    // The events of what the child wrote before it ended come first, also while a frame holds them back.
    QPointer<TerminalView> self(this);
    takeOutput();
    if (!self)
        return;
    if (const std::shared_ptr<TerminalViewDelegate> delegate = m_delegate.lock())
        delegate->terminalProcessTerminated(*this, status);
}

// Prefers the named family when the font database lists it, else the system's fixed-pitch font, at
// 13 pixels in both cases.
QFont TerminalView::defaultFont() {
    // Asked for by every view made: the font database lists its families once. Never destroyed, as
    // a font must not outlive the application.
    static const QFont* const font = [] {
        const QString preferred = QStringLiteral("JetBrains Mono");
        auto* chosen = new QFont(QFontDatabase::families().contains(preferred)
                                     ? QFont(preferred)
                                     : QFontDatabase::systemFont(QFontDatabase::FixedFont));
        chosen->setStyleHint(QFont::Monospace);
        chosen->setFixedPitch(true);
        chosen->setPixelSize(13);
        return chosen;
    }();
    return *font;
}

// A dormant view only stores the font. A made view skips an equal font only when the renderer
// already has one, so the first font set after making is always applied.
void TerminalView::setTerminalFont(const QFont& font) {
    // A dormant view measures its font when it is made.
    if (!isMaterialized()) {
        m_requestedFont = font;
        return;
    }
    if (font == m_requestedFont && m_renderer.hasFont())
        return;
    m_requestedFont = font;
    m_renderer.setFont(font);
    m_fullRepaint = true;
    updateGridSize();
    scheduleRepaint();
}

// m_fullRepaint is set even on a dormant view, so its first frame paints everything in the new
// colour.
void TerminalView::setForegroundColor(const QColor& color) {
    if (color.rgb() == m_foreground)
        return;
    m_foreground = color.rgb();
    m_fullRepaint = true;
    if (isMaterialized())
        scheduleRepaint();
}

void TerminalView::setBackgroundColor(const QColor& color) {
    if (color.rgb() == m_background)
        return;
    m_background = color.rgb();
    m_fullRepaint = true;
    if (isMaterialized())
        scheduleRepaint();
}

// m_scrollOffset counts the history lines the view is scrolled back; 0 shows the live screen.
void TerminalView::scrollToBottom() {
    if (m_scrollOffset == 0)
        return;
    m_scrollOffset = 0;
    updateScrollBar();
    viewport()->update();
}

// E.g. an 800 by 600 viewport with 8 by 16 cells gives 100 columns and 37 rows (600 / 16 = 37.5);
// columns never fall below the emulator's minimum.
void TerminalView::updateGridSize() {
    const QSize size = viewport()->size();
    // A view not laid out yet keeps its size rather than shrinking its child to one cell.
    if (size.width() < cellWidth() || size.height() < cellHeight())
        return;
    const int columns = std::max(TerminalEmulator::MinimumColumns, size.width() / cellWidth());
    const int rows = size.height() / cellHeight();
    {
        const LockedTerminal terminal = lockedTerminal();
        if (columns == terminal->columns() && rows == terminal->rows())
            return;
        terminal->resize(rows, columns);
        // Taking the current push count here keeps updateScrollBar from moving the scroll offset
        // by lines the resize itself pushed into history.
        m_seenPushed = terminal->grid().scrollbackPushed();
    }
    // Lines coming back from the scroll-back renumber the screen: what pointed at it is stale.
    m_selection.clear();
    m_hoverLink.reset();
    m_pressLink.reset();
    contentChanged();
    m_fullRepaint = true;
    updateScrollBar();
    scheduleRepaint();
    // The delegate hears of the new size only when the process reports that its window size
    // changed and a child is running.
    if (m_process->setWindowSize(columns, rows, columns * cellWidth(), rows * cellHeight()) &&
        m_process->isRunning()) {
        if (const std::shared_ptr<TerminalViewDelegate> delegate = m_delegate.lock())
            delegate->terminalSizeChanged(*this, columns, rows);
    }
}

// Pins a scrolled-back view to the same history lines: at offset 5, three newly pushed lines make
// it 8. The offset is then clamped to the lines still kept. The bar's value is count minus the
// offset, so the bottom of the bar is the live screen.
void TerminalView::updateScrollBar() {
    uint64_t pushed = 0;
    int count = 0;
    int rows = 0;
    {
        const LockedTerminal terminal = lockedTerminal();
        const TerminalGrid& grid = terminal->grid();
        pushed = grid.scrollbackPushed();
        count = grid.scrollbackCount();
        rows = grid.rows();
    }
    // Reading the history stays on the same lines while new output arrives.
    if (m_scrollOffset > 0)
        m_scrollOffset += int(pushed - m_seenPushed);
    m_seenPushed = pushed;
    m_scrollOffset = std::clamp(m_scrollOffset, 0, count);
    // m_updatingScrollBar keeps scrollContentsBy from treating these programmatic changes as the
    // user scrolling.
    m_updatingScrollBar = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, count);
    bar->setPageStep(rows);
    bar->setSingleStep(1);
    bar->setValue(count - m_scrollOffset);
    m_updatingScrollBar = false;
}

void TerminalView::scrollContentsBy(int dx, int dy) {
    Q_UNUSED(dx)
    Q_UNUSED(dy)
    if (m_updatingScrollBar)
        return;
    const QScrollBar* bar = verticalScrollBar();
    // E.g. a maximum of 200 with the value at 150 means 50 lines back.
    m_scrollOffset = bar->maximum() - bar->value();
    viewport()->update();
}

// The frame length is 1000 ms divided by the screen's refresh rate, clamped to 4 to 50 ms: 60 Hz
// gives 16 ms, 240 Hz gives 4 ms and 10 Hz gives 50 ms; a rate of 1 Hz or less counts as 60 Hz.
// Ten ms after the last flush at 60 Hz, the timer waits 6 ms more. Before the first flush, since
// equals frame, so that flush happens at once.
void TerminalView::scheduleRepaint() {
    if (m_holdRepaints || m_frameTimer.isActive())
        return;
    const qreal rate = screen() ? screen()->refreshRate() : 60.0;
    const int frame = std::clamp(int(1000.0 / (rate > 1.0 ? rate : 60.0)), 4, 50);
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : frame;
    if (since >= frame)
        flushDamage();
    else
        m_frameTimer.start(int(frame - since));
}

// lockFirst lets the GUI thread go ahead of the reader for the lock.
void TerminalView::flushDamage() {
    std::unique_lock lock(m_terminalMutex, std::defer_lock);
    lockFirst(lock);
    m_sinceFlush.restart();
    // The offset is saved because updateScrollBar may shift it as lines are pushed; any shift
    // moves every row, so the whole viewport is repainted.
    const int offset = m_scrollOffset;
    updateScrollBar();
    // A hidden view keeps its damage until it is shown.
    if (!isVisible())
        return;
    // A null area takes every damaged row and clears the grid's damage.
    const QRegion region = takeRows(nullptr);
    if (m_fullRepaint || offset != m_scrollOffset) {
        m_fullRepaint = false;
        viewport()->update();
    } else if (!region.isEmpty()) {
        viewport()->update(region);
    }
}

// Copies rows of the grid into the frame that painting reads, under the lock: every row that changed
// (area null, once per frame: the damage is then taken), or the changed rows inside an area about to be
// painted (the rest stays damaged for the next frame). Returns the rows copied. While the child holds
// its output back (synchronized output) the frame keeps what it showed.
QRegion TerminalView::takeRows(const QRect* area) {
    // Any change in row count, column count or scroll offset marks every frame row as not current,
    // so every row is copied, even during synchronized output.
    const std::lock_guard lock(m_terminalMutex);
    TerminalGrid& grid = m_emulator->grid();
    const int rows = grid.rows();
    const bool reshaped = int(m_frame.rows.size()) != rows || m_frame.columns != grid.columns() ||
                          m_frame.offset != m_scrollOffset;
    if (reshaped) {
        m_frame.rows.resize(size_t(rows));
        m_frame.current.assign(size_t(rows), 0);
        m_frame.columns = grid.columns();
        m_frame.offset = m_scrollOffset;
    } else if (m_emulator->isSynchronizedOutput() && !m_synchronizedExpired) {
        return {};
    }
    // Scrolled back, output moves every line the view shows.
    const bool moved = m_scrollOffset > 0 && (grid.isDamaged() || grid.scrollbackPushed() != m_frame.pushed);
    // A frame row shows screen row minus the offset: at offset 3, dirty screen row 5 appears at
    // frame row 8, and screen rows 21 to 23 of a 24-row screen are out of view and skipped.
    int first = 0;
    int last = rows - 1;
    // With an area, only rows inside it are checked: those not yet current, whose screen row is
    // dirty, or all of them when output moved the view.
    if (area) {
        first = std::max(0, area->top() / cellHeight());
        last = std::min(rows - 1, area->bottom() / cellHeight());
    } else {
        for (int row = 0; row < rows; ++row) {
            const int shown = row + m_scrollOffset;
            if (moved || (grid.isRowDirty(row) && shown < rows))
                m_frame.current[size_t(moved ? row : shown)] = 0;
        }
        grid.clearDamage();
    }
    QRegion taken;
    const int width = std::max(viewport()->width(), m_frame.columns * cellWidth());
    for (int row = first; row <= last; ++row) {
        if (area) {
            const int screenRow = row - m_scrollOffset;
            const bool dirty = screenRow >= 0 && grid.isRowDirty(screenRow);
            if (m_frame.current[size_t(row)] && !dirty && !moved)
                continue;
            // Row damage is cleared here only at offset 0; when scrolled back it stays, and the
            // next whole-frame pass counts it as movement.
            if (dirty && m_scrollOffset == 0)
                grid.clearRowDamage(screenRow);
        } else if (m_frame.current[size_t(row)]) {
            continue;
        }
        copyRow(row);
        m_frame.current[size_t(row)] = 1;
        taken += QRect(0, row * cellHeight(), width, cellHeight());
    }
    // The push count is kept for the next movement test. Cursor and reverse-video state are copied
    // on every call, including calls that copy no row.
    m_frame.pushed = grid.scrollbackPushed();
    m_frame.cursorRow = m_emulator->cursorRow();
    m_frame.cursorColumn = m_emulator->cursorColumn();
    m_frame.cursorVisible = m_emulator->isCursorVisible();
    m_frame.cursorBlinking = m_emulator->isCursorBlinking();
    m_frame.cursorShape = m_emulator->cursorShape();
    m_frame.reverse = m_emulator->isReverseVideo();
    return taken;
}

// One visible row into the frame: a screen row, or a scroll-back line when scrolled back. Under the lock.
void TerminalView::copyRow(int row) {
    const TerminalGrid& grid = m_emulator->grid();
    TerminalLine& target = m_frame.rows[size_t(row)];
    const int screenRow = row - m_scrollOffset;
    if (screenRow >= 0) {
        const TerminalLine& source = grid.line(screenRow);
        target.cells.assign(source.cells.begin(), source.cells.end());
        target.lineInfo = source.lineInfo;
        grid.keepLinks(target);
    } else {
        const int index = grid.scrollbackCount() + screenRow;
        if (index < 0) {
            target.cells.clear();
            target.links.clear();
            target.lineInfo = 0;
            return;
        }
        grid.scrollbackLine(index, target);
    }
    // Each cluster's text is converted once and cached in the frame by its character key, for
    // painting without the lock.
    for (const TerminalCell& cell : target.cells) {
        if (cell.has(TerminalCell::Cluster) && !m_frame.clusters.contains(cell.character())) {
            const std::u32string_view cluster = grid.cluster(cell.character());
            m_frame.clusters.insert(cell.character(),
                                    QString::fromUcs4(cluster.data(), qsizetype(cluster.size())));
        }
    }
}

// Rows scrolled below the view repaint nothing.
void TerminalView::updateCursorRow() {
    const int row = m_frame.cursorRow + m_scrollOffset;
    if (row < int(m_frame.rows.size()))
        viewport()->update(QRect(0, row * cellHeight(), viewport()->width(), cellHeight()));
}

void TerminalView::restartCursorBlink() {
    m_blinkOn = true;
    // The blink timer runs only while the view has focus; without focus the cursor is drawn as a
    // steady outline.
    if (m_focused)
        m_blinkTimer.start();
    updateCursorRow();
}

bool TerminalView::event(QEvent* event) {
    // Accepting the override sends the key to keyPressEvent instead of firing a shortcut, e.g.
    // Ctrl+C goes to the child while Ctrl+Shift+C stays with the application.
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys belong to the child; only Ctrl+Shift and Super combinations stay application shortcuts.
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        const bool reserved = (modifiers & Qt::MetaModifier) ||
                              ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier));
        if (!reserved) {
            event->accept();
            return true;
        }
    }
    return TerminalScrollArea::event(event);
}

bool TerminalView::focusNextPrevChild(bool next) {
    Q_UNUSED(next)
    return false; // Tab and Shift+Tab go to the child
}

// The view's own keys come first; keys with no terminal encoding go to the base class unhandled.
void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (handleViewKey(event)) {
        event->accept();
        return;
    }
    if (!encodeKey(event)) {
        TerminalScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    scrollToBottom();
    restartCursorBlink();
}

bool TerminalView::encodeKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool keypad = modifiers & Qt::KeypadModifier;
    const TerminalKeyEncoding encoding =
        encodeTerminalKey(event->key(), modifiers, event->text(), keypad && isNumLockOn(*event),
                          keypad && lockedTerminal()->isApplicationKeypad());
    switch (encoding.kind) {
    case TerminalKeyEncoding::Kind::None:
        return false;
    case TerminalKeyEncoding::Kind::Bytes:
        send(encoding.bytes);
        return true;
    // Engine keys are encoded by the emulator. With a final byte set, the captured sequence has
    // its last byte replaced by it; an empty capture sends nothing but still counts as handled.
    case TerminalKeyEncoding::Kind::Engine:
        if (encoding.final == 0) {
            lockedTerminal()->sendKey(encoding.key, encoding.modifiers);
            return true;
        }
        if (QByteArray bytes = engineKey(encoding.key, encoding.modifiers); !bytes.isEmpty()) {
            bytes.back() = encoding.final;
            send(bytes);
        }
        return true;
    }
    return false;
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) {
        send(event->commitString().toUtf8());
        scrollToBottom();
    }
    // The preedit caret defaults to the end and follows any Cursor attribute, clamped to the text,
    // e.g. start 5 in "abc" gives 3.
    m_preedit = event->preeditString();
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
    }
    updateCursorRow();
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Making the view first gives the cursor rectangle and font queries an emulator and a renderer
    // to read from.
    materialize();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // Placed in the view's coordinates by adding the viewport's position, where the input
        // method expects it.
        return liveCursorRect().translated(viewport()->pos());
    case Qt::ImFont:
        return m_renderer.face(0);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    // No surrounding text or selection is offered, so the input method has nothing around the
    // cursor to edit.
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImHints:
        return int(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    default:
        return TerminalScrollArea::inputMethodQuery(query);
    }
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    TerminalScrollArea::focusInEvent(event);
    m_focused = true;
    // The emulator is told of focus changes under the lock, as the reader may be parsing.
    lockedTerminal()->focusIn();
    restartCursorBlink();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    TerminalScrollArea::focusOutEvent(event);
    m_focused = false;
    lockedTerminal()->focusOut();
    m_blinkTimer.stop();
    m_blinkOn = true;
    updateCursorRow();
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    TerminalScrollArea::resizeEvent(event);
    updateGridSize();
    placeFindBar();
}

// A hidden view's flushes skip takeRows, so showing it repaints everything.
void TerminalView::showEvent(QShowEvent* event) {
    TerminalScrollArea::showEvent(event);
    updateGridSize();
    m_fullRepaint = true;
    scheduleRepaint();
    // Output that came while hidden was not searched: the open bar's matches may be stale.
    if (m_findBar && !m_findBar->isHidden() && !m_findBar->text().isEmpty())
        m_findTimer.start();
}

// If the reader holds the lock and every row in the painted area was already copied at the current
// offset, painting goes ahead from the frame without waiting, e.g. when rows 2 to 5 are all
// current. Otherwise lockFirst waits for the lock. The lock is released before paintFrame runs.
void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    {
        // The frame took the changed rows just before: a chunk being parsed does not hold the paint up
        // unless rows it shows were never taken. What the chunk changes comes with the next frame.
        std::unique_lock lock(m_terminalMutex, std::try_to_lock);
        const int first = std::max(0, event->rect().top() / cellHeight());
        const int last = std::min(int(m_frame.current.size()) - 1, event->rect().bottom() / cellHeight());
        const bool taken = m_frame.offset == m_scrollOffset && first <= last &&
                           std::all_of(m_frame.current.begin() + first, m_frame.current.begin() + last + 1,
                                       [](uint8_t current) { return current != 0; });
        if (!lock.owns_lock() && !taken)
            lockFirst(lock);
        if (lock.owns_lock())
            takeRows(&event->rect());
    }
    paintFrame(painter, event->rect());
}

// Where the cursor is now, not where the last frame showed it: the input method places its window there.
QRect TerminalView::liveCursorRect() const {
    const LockedTerminal terminal = lockedTerminal();
    const int row = terminal->cursorRow();
    const int column = terminal->cursorColumn();
    const TerminalGrid& grid = terminal->grid();
    const bool wide =
        row < grid.rows() && column < grid.columns() && grid.cell(row, column).has(TerminalCell::Wide);
    return QRect(column * cellWidth(), (row + m_scrollOffset) * cellHeight(),
                 wide ? 2 * cellWidth() : cellWidth(), cellHeight());
}

// The cursor as the last frame showed it, two cells wide on a wide character.
QRect TerminalView::cursorRect() const {
    const int row = m_frame.cursorRow + m_scrollOffset;
    const int column = m_frame.cursorColumn;
    int width = cellWidth();
    if (row >= 0 && row < int(m_frame.rows.size()) && column < int(m_frame.rows[size_t(row)].cells.size()) &&
        m_frame.rows[size_t(row)].cells[size_t(column)].has(TerminalCell::Wide))
        width *= 2;
    return QRect(column * cellWidth(), row * cellHeight(), width, cellHeight());
}

// Paints into any painter straight from the grid, making the view first and taking the area's
// rows.
void TerminalView::paintContents(QPainter& painter, const QRect& area) {
    materialize();
    takeRows(&area);
    paintFrame(painter, area);
}

// Under reverse video the screen background is the foreground colour. Implicit links are found
// only when highlighting is always on, or on while its modifier is held, and the lookup locks the
// terminal.
void TerminalView::paintFrame(QPainter& painter, const QRect& area) {
    const int rows = int(m_frame.rows.size());
    const int width = std::max(viewport()->width(), m_frame.columns * cellWidth());
    const QRgb background = m_frame.reverse ? m_foreground : m_background;
    const int first = std::max(0, area.top() / cellHeight());
    const int last = std::min(rows - 1, area.bottom() / cellHeight());
    m_paintLinks.clear();
    if (m_linkReporting == LinkReporting::Implicit &&
        (m_linkHighlight == LinkHighlight::Always ||
         (m_linkHighlight == LinkHighlight::AlwaysWithModifier && m_linkModifierHeld))) {
        const LockedTerminal terminal = lockedTerminal();
        m_paintLinks =
            TerminalLinks::addressesIn(TerminalLines(*terminal), frameLine(first), frameLine(last));
    }
    for (int row = first; row <= last; ++row)
        paintRow(painter, row, width);
    // Whatever lies below the last row is filled with the background, which the opaque viewport
    // needs.
    if (area.bottom() >= rows * cellHeight())
        painter.fillRect(QRect(0, rows * cellHeight(), width, area.bottom() - rows * cellHeight() + 1),
                         QColor(background));
    const int cursorRow = m_frame.cursorRow + m_scrollOffset;
    // The cursor and the preedit are drawn only when the cursor's row lies in the painted area.
    if (cursorRow >= first && cursorRow <= last) {
        paintCursor(painter);
        paintPreedit(painter);
    }
    if (m_flashing)
        painter.fillRect(area, QColor(255, 255, 255, 56));
}

void TerminalView::paintRow(QPainter& painter, int row, int width) {
    const bool screenReverse = m_frame.reverse;
    const int y = row * cellHeight();
    const TerminalCells& cells = m_frame.rows[size_t(row)].cells;
    // At most the frame's column count is painted, even when a row holds more cells; a row with no
    // cells gets only its background.
    const int count = std::min(int(cells.size()), m_frame.columns);
    m_renderer.paintBackground(painter, y, width, cells, count, screenReverse ? m_background : m_foreground,
                               screenReverse ? m_foreground : m_background);
    if (cells.empty())
        return;
    paintHighlights(painter, row, frameLine(row), cells, count, m_renderer.foregrounds());
    m_renderer.paintText(painter, y, cells, count, m_frame.clusters);
}

// Nothing is drawn while the cursor is hidden or a preedit covers it. Without focus the cursor is
// a steady outline that ignores blinking.
void TerminalView::paintCursor(QPainter& painter) {
    if (!m_frame.cursorVisible || !m_preedit.isEmpty())
        return;
    const QRect rect = cursorRect();
    const QColor color(m_frame.reverse ? m_background : m_foreground);
    if (!m_focused) {
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        return;
    }
    if (m_frame.cursorBlinking && !m_blinkOn)
        return;
    switch (m_frame.cursorShape) {
    case TerminalEmulator::CursorShape::Block: {
        // A block cursor redraws its cell's character on top in the background colour; for an
        // empty or concealed cell, only the block shows.
        painter.fillRect(rect, color);
        const int row = m_frame.cursorRow + m_scrollOffset;
        const int column = m_frame.cursorColumn;
        if (row < 0 || row >= int(m_frame.rows.size()) ||
            column >= int(m_frame.rows[size_t(row)].cells.size()))
            break;
        const TerminalCell& cell = m_frame.rows[size_t(row)].cells[size_t(column)];
        if (cell.isEmpty() || cell.has(TerminalCell::Conceal))
            break;
        QString text;
        if (cell.has(TerminalCell::Cluster)) {
            text = m_frame.clusters.value(cell.character());
        } else {
            const auto ucs4 = char32_t(cell.character());
            text = QString::fromUcs4(&ucs4, 1);
        }
        const int font = TerminalRenderer::faceOf(cell);
        painter.setFont(cell.has(TerminalCell::Cluster) ? m_renderer.clusterFace(font)
                                                        : m_renderer.face(font));
        painter.setPen(QColor(m_frame.reverse ? m_foreground : m_background));
        painter.drawText(QPointF(rect.left(), rect.top() + m_renderer.ascent()), text);
        break;
    }
    // Underline and bar cursors are 2 px thick, along the cell's bottom or left edge.
    case TerminalEmulator::CursorShape::Underline:
        painter.fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2), color);
        break;
    case TerminalEmulator::CursorShape::Bar:
        painter.fillRect(QRect(rect.left(), rect.top(), 2, rect.height()), color);
        break;
    }
}

void TerminalView::paintPreedit(QPainter& painter) {
    if (m_preedit.isEmpty())
        return;
    const QRect cell = cursorRect();
    const QFontMetricsF metrics(m_renderer.face(0));
    // The width is rounded up to whole cells and is at least one cell, e.g. a 17.5 px advance with
    // 8 px cells takes 3 cells, 24 px.
    const int width = int(std::ceil(metrics.horizontalAdvance(m_preedit) / cellWidth())) * cellWidth();
    const QRect area(cell.left(), cell.top(), std::max(width, cellWidth()), cellHeight());
    const QColor foreground(m_foreground);
    painter.fillRect(area, QColor(m_background));
    painter.setFont(m_renderer.face(0));
    painter.setPen(foreground);
    painter.drawText(QPointF(area.left(), area.top() + m_renderer.ascent()), m_preedit);
    painter.fillRect(
        QRect(area.left(), area.top() + m_renderer.underlineOffset(), area.width(), m_renderer.lineWidth()),
        foreground);
    // The caret sits after the first m_preeditCursor characters, measured in the base face.
    const int cursorX = area.left() + qRound(metrics.horizontalAdvance(m_preedit.left(m_preeditCursor)));
    painter.fillRect(QRect(cursorX, area.top(), 2, area.height()), foreground);
}

} // namespace kestrum

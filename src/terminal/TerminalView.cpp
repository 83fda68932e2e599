#include "TerminalView.h"

#include "PtyProcess.h"
#include "TerminalEnvironment.h"
#include "TerminalFindBar.h"
#include "TerminalKeypad.h"
#include "TerminalPalette.h"

#include "platform/NumLock.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrum {

namespace {

constexpr int CursorBlinkInterval = 530;
constexpr int SynchronizedOutputLimit = 1000;
constexpr int BellFlashDuration = 120;
constexpr int FindRefreshDelay = 150;
constexpr int AutoScrollInterval = 50;
// How long the reader waits for the GUI thread to take the lock it asked for before parsing on.
constexpr auto TurnWait = std::chrono::milliseconds(20);
// The most the reader parses under one hold of the lock.
constexpr qsizetype FeedSlice = 16384;

VTermModifier vtermModifiers(Qt::KeyboardModifiers modifiers) {
    int result = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        result |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        result |= VTERM_MOD_CTRL;
    if (modifiers & Qt::AltModifier)
        result |= VTERM_MOD_ALT;
    return VTermModifier(result);
}

std::optional<VTermKey> specialKey(int key) {
    switch (key) {
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
            return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
        return std::nullopt;
    }
}

// Ctrl with a key gives the traditional control character, whatever the layout's shifted symbol is.
std::optional<char> controlCharacter(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char(1 + key - Qt::Key_A);
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return '\0';
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return '\x1b';
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return '\x1c';
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return '\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return '\x1e';
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return '\x1f';
    case Qt::Key_Question:
    case Qt::Key_8:
        return '\x7f';
    default:
        return std::nullopt;
    }
}

} // namespace

TerminalView::TerminalView(QWidget* parent)
    : QAbstractScrollArea(parent), m_process(new PtyProcess(this)),
      m_emulator(std::make_unique<TerminalEmulator>(24, 80)), m_foreground(qRgb(0xdc, 0xe0, 0xe5)),
      m_background(qRgb(0x06, 0x0b, 0x10)) {
    m_emulator->setClient(this);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so that scroll-back appearing never changes the column count.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: "
                       "3px; min-height: 24px;"
                       " margin: 1px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    verticalScrollBar()->setRange(0, 0);

    m_process->setOutputHandler([this](QByteArrayView chunk) { receiveOutput(chunk); });
    m_process->setExitHandler([this](std::optional<int> status) { processExited(status); });

    m_frameTimer.setSingleShot(true);
    // The frame takes what the reader parsed meanwhile; it did not wake this thread for it.
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        m_frameDue = true;
        takeOutput();
    });
    m_synchronizedTimer.setSingleShot(true);
    m_synchronizedTimer.setInterval(SynchronizedOutputLimit);
    connect(&m_synchronizedTimer, &QTimer::timeout, this, [this] {
        // A child that never ends its update must not freeze the display.
        m_holdRepaints = false;
        m_synchronizedExpired = true;
        scheduleRepaint();
    });
    m_flashTimer.setSingleShot(true);
    m_flashTimer.setInterval(BellFlashDuration);
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        m_flashing = false;
        viewport()->update();
    });
    // Output changes what was found; searching again once it settles is enough.
    m_findTimer.setSingleShot(true);
    m_findTimer.setInterval(FindRefreshDelay);
    connect(&m_findTimer, &QTimer::timeout, this, [this] { runFind(true); });
    m_autoScrollTimer.setInterval(AutoScrollInterval);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &TerminalView::autoScrollSelection);
    viewport()->setMouseTracking(true);
    m_blinkTimer.setInterval(CursorBlinkInterval);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        if (!m_frame.cursorBlinking && m_blinkOn)
            return;
        m_blinkOn = !m_blinkOn;
        updateCursorRow();
    });

    setTerminalFont(defaultFont());
}

TerminalView::~TerminalView() {
    m_process->stopReading();
    m_process->setOutputHandler({});
    m_process->setExitHandler({});
    delete m_process;
}

QStringList TerminalView::defaultEnvironment() {
    return defaultTerminalEnvironment();
}

bool TerminalView::startProcess(const QString& executable, const QStringList& arguments,
                                const std::optional<QStringList>& environment) {
    if (m_process->isRunning())
        return false;
    // A new child (a resumed session on the same view) must not inherit the last one's mouse modes.
    lockedTerminal()->resetMouseModes();
    takeOutput();
    m_reportedButtons = {};
    updateGridSize();
    int columns = 0;
    int rows = 0;
    {
        const LockedTerminal terminal = lockedTerminal();
        columns = terminal->columns();
        rows = terminal->rows();
    }
    return m_process->start(executable, arguments, environment ? *environment : defaultEnvironment(), columns,
                            rows, columns * m_cellWidth, rows * m_cellHeight);
}

void TerminalView::terminate() {
    m_process->terminate();
}

pid_t TerminalView::processId() const {
    return m_process->processId();
}

int TerminalView::ptyDescriptor() const {
    return m_process->masterDescriptor();
}

bool TerminalView::isProcessRunning() const {
    return m_process->isRunning();
}

void TerminalView::receiveOutput(QByteArrayView chunk) {
    feed(chunk);
}

void TerminalView::stopReadingOutput() {
    m_process->stopReading();
}

void TerminalView::feed(QByteArrayView bytes) {
    const bool onGuiThread = QThread::currentThread() == thread();
    bool take = false;
    // In slices, so that the GUI thread never waits long for the lock: between them the reader lets it
    // go first.
    qsizetype offset = 0;
    do {
        if (!onGuiThread)
            yieldTurn();
        const std::lock_guard lock(m_terminalMutex);
        const TerminalGrid& grid = m_emulator->grid();
        const uint64_t pushed = grid.scrollbackPushed();
        const uint64_t dropped = grid.scrollbackDropped();
        m_emulator->feed(bytes.sliced(offset, std::min(FeedSlice, bytes.size() - offset)));
        if (grid.isDamaged() || grid.scrollbackPushed() != pushed || grid.scrollbackDropped() != dropped)
            m_contentChanged = true;
        take = m_contentChanged || !m_pendingEvents.empty();
        offset += FeedSlice;
    } while (offset < bytes.size());
    if (!take)
        return;
    if (onGuiThread)
        takeOutput();
    else if (!m_takePosted.exchange(true))
        QMetaObject::invokeMethod(this, &TerminalView::takeOutput, Qt::QueuedConnection);
}

void TerminalView::lockFirst(std::unique_lock<std::recursive_mutex>& lock) {
    m_turnWanted = true;
    lock.lock();
    m_turnWanted = false;
    { const std::lock_guard turn(m_turnMutex); }
    m_turnTaken.notify_all();
}

void TerminalView::yieldTurn() {
    if (!m_turnWanted)
        return;
    std::unique_lock turn(m_turnMutex);
    m_turnTaken.wait_for(turn, TurnWait, [this] { return !m_turnWanted; });
}

// On the GUI thread, after output was parsed: what changed is scheduled for painting, and the events the
// engine told reach their receivers, never from inside the engine.
void TerminalView::takeOutput() {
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
    m_process->write(bytes);
}

void TerminalView::paste(const QString& text) {
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    normalized.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Pasted text must not be able to end the bracket early and run as typed commands.
    static const QString closing = QStringLiteral("\x1b[201~");
    while (normalized.contains(closing))
        normalized.remove(closing);
    // Nor act as keys: controls other than tab and Enter, and DEL, arrive as spaces.
    for (QChar& character : normalized) {
        const char16_t code = character.unicode();
        if ((code < 0x20 && code != u'\t' && code != u'\r') || code == 0x7f)
            character = QLatin1Char(' ');
    }
    scrollToBottom();
    const LockedTerminal terminal = lockedTerminal();
    terminal->beginPaste();
    send(normalized.toUtf8());
    terminal->endPaste();
}

void TerminalView::emulatorReply(QByteArrayView bytes) {
    if (m_capturedReply)
        m_capturedReply->append(bytes);
    else
        send(bytes);
}

QByteArray TerminalView::engineKey(VTermKey key, VTermModifier modifiers) {
    QByteArray bytes;
    const LockedTerminal terminal = lockedTerminal();
    m_capturedReply = &bytes;
    terminal->sendKey(key, modifiers);
    m_capturedReply = nullptr;
    return bytes;
}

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

void TerminalView::deliverEvents(std::vector<PendingEvent>& events) {
    QPointer<TerminalView> self(this);
    for (const PendingEvent& event : events) {
        switch (event.kind) {
        case PendingEvent::Bell:
            m_flashing = true;
            m_flashTimer.start();
            viewport()->update();
            if (!isActiveWindow())
                QApplication::beep();
            break;
        case PendingEvent::Clipboard: {
            QClipboard* clipboard = QGuiApplication::clipboard();
            if (event.value & TerminalEmulator::Clipboard)
                clipboard->setText(event.text.value_or(QString()), QClipboard::Clipboard);
            if ((event.value & TerminalEmulator::PrimarySelection) && clipboard->supportsSelection())
                clipboard->setText(event.text.value_or(QString()), QClipboard::Selection);
            break;
        }
        case PendingEvent::Synchronized:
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

void TerminalView::processExited(std::optional<int> status) {
    // The events of what the child wrote before it ended come first, also while a frame holds them back.
    QPointer<TerminalView> self(this);
    takeOutput();
    if (!self)
        return;
    if (const std::shared_ptr<TerminalViewDelegate> delegate = m_delegate.lock())
        delegate->terminalProcessTerminated(*this, status);
}

QFont TerminalView::defaultFont() {
    const QString preferred = QStringLiteral("JetBrains Mono");
    QFont font = QFontDatabase::families().contains(preferred)
                     ? QFont(preferred)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

void TerminalView::setTerminalFont(const QFont& font) {
    if (font == m_requestedFont && m_fitsCell.size() == 0x10000)
        return;
    m_requestedFont = font;
    QFont base = font;
    base.setKerning(false);
    // No ligatures: a terminal shows "->" as typed. Skipping shaping also makes plain text cheaper.
    base.setStyleStrategy(QFont::PreferNoShaping);
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QFontMetricsF metrics(base);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    m_cellWidth = std::max(1, qRound(advance));
    m_cellHeight = std::max(1, int(std::ceil(metrics.ascent() + metrics.descent())));
    m_ascent = qRound(metrics.ascent());
    m_lineWidth = std::max(1, qRound(metrics.lineWidth()));
    m_underlineOffset =
        std::min(m_cellHeight - m_lineWidth, qRound(metrics.ascent() + metrics.underlinePos()));
    m_strikeOffset = qRound(metrics.ascent() - metrics.strikeOutPos());
    // Glyphs then advance exactly one cell, so a whole run lands on the grid.
    base.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    m_fonts[0] = base;
    m_fonts[1] = base;
    m_fonts[1].setBold(true);
    m_fonts[2] = base;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    m_fitsCell.assign(0x10000, 0);
    for (size_t font = 0; font < m_fonts.size(); ++font) {
        // A base with its marks is shaped, so that the marks sit on the base in any font.
        m_clusterFonts[font] = m_fonts[font];
        m_clusterFonts[font].setStyleStrategy(QFont::PreferDefault);
        m_clusterFonts[font].setLetterSpacing(QFont::AbsoluteSpacing, 0);
        m_rawFonts[font] = QRawFont::fromFont(m_fonts[font]);
        m_asciiGlyphs[font].fill(UnknownGlyph);
        m_otherGlyphs[font].clear();
        m_spaceGlyphs[font] = lookUpGlyph(int(font), ' ');
    }
    // A family without a bold face gets its bold made up when text is drawn, but never in the glyphs of
    // its raw font: those are struck twice instead.
    for (const size_t font : {size_t(1), size_t(3)}) {
        const QRawFont& plain = m_rawFonts[font & 2];
        m_overstrike[font] = m_rawFonts[font].familyName() == plain.familyName() &&
                             m_rawFonts[font].styleName() == plain.styleName();
    }
    m_glyphPositions.clear();
    m_fullRepaint = true;
    updateGridSize();
    scheduleRepaint();
}

void TerminalView::setForegroundColor(const QColor& color) {
    if (color.rgb() == m_foreground)
        return;
    m_foreground = color.rgb();
    m_fullRepaint = true;
    scheduleRepaint();
}

void TerminalView::setBackgroundColor(const QColor& color) {
    if (color.rgb() == m_background)
        return;
    m_background = color.rgb();
    m_fullRepaint = true;
    scheduleRepaint();
}

void TerminalView::scrollToBottom() {
    if (m_scrollOffset == 0)
        return;
    m_scrollOffset = 0;
    updateScrollBar();
    viewport()->update();
}

void TerminalView::updateGridSize() {
    const QSize size = viewport()->size();
    // A view not laid out yet keeps its size rather than shrinking its child to one cell.
    if (size.width() < m_cellWidth || size.height() < m_cellHeight)
        return;
    const int columns = std::max(TerminalEmulator::MinimumColumns, size.width() / m_cellWidth);
    const int rows = size.height() / m_cellHeight;
    {
        const LockedTerminal terminal = lockedTerminal();
        if (columns == terminal->columns() && rows == terminal->rows())
            return;
        terminal->resize(rows, columns);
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
    if (m_process->setWindowSize(columns, rows, columns * m_cellWidth, rows * m_cellHeight) &&
        m_process->isRunning()) {
        if (const std::shared_ptr<TerminalViewDelegate> delegate = m_delegate.lock())
            delegate->terminalSizeChanged(*this, columns, rows);
    }
}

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
    m_scrollOffset = bar->maximum() - bar->value();
    viewport()->update();
}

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

void TerminalView::flushDamage() {
    std::unique_lock lock(m_terminalMutex, std::defer_lock);
    lockFirst(lock);
    m_sinceFlush.restart();
    const int offset = m_scrollOffset;
    updateScrollBar();
    // A hidden view keeps its damage until it is shown.
    if (!isVisible())
        return;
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
    int first = 0;
    int last = rows - 1;
    if (area) {
        first = std::max(0, area->top() / m_cellHeight);
        last = std::min(rows - 1, area->bottom() / m_cellHeight);
    } else {
        for (int row = 0; row < rows; ++row) {
            const int shown = row + m_scrollOffset;
            if (moved || (grid.isRowDirty(row) && shown < rows))
                m_frame.current[size_t(moved ? row : shown)] = 0;
        }
        grid.clearDamage();
    }
    QRegion taken;
    const int width = std::max(viewport()->width(), m_frame.columns * m_cellWidth);
    for (int row = first; row <= last; ++row) {
        if (area) {
            const int screenRow = row - m_scrollOffset;
            const bool dirty = screenRow >= 0 && grid.isRowDirty(screenRow);
            if (m_frame.current[size_t(row)] && !dirty && !moved)
                continue;
            if (dirty && m_scrollOffset == 0)
                grid.clearRowDamage(screenRow);
        } else if (m_frame.current[size_t(row)]) {
            continue;
        }
        copyRow(row);
        m_frame.current[size_t(row)] = 1;
        taken += QRect(0, row * m_cellHeight, width, m_cellHeight);
    }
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
    for (const TerminalCell& cell : target.cells) {
        if (cell.has(TerminalCell::Cluster) && !m_frame.clusters.contains(cell.character())) {
            const std::u32string_view cluster = grid.cluster(cell.character());
            m_frame.clusters.insert(cell.character(),
                                    QString::fromUcs4(cluster.data(), qsizetype(cluster.size())));
        }
    }
}

void TerminalView::updateCursorRow() {
    const int row = m_frame.cursorRow + m_scrollOffset;
    if (row < int(m_frame.rows.size()))
        viewport()->update(QRect(0, row * m_cellHeight, viewport()->width(), m_cellHeight));
}

void TerminalView::restartCursorBlink() {
    m_blinkOn = true;
    if (m_focused)
        m_blinkTimer.start();
    updateCursorRow();
}

bool TerminalView::event(QEvent* event) {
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
    return QAbstractScrollArea::event(event);
}

bool TerminalView::focusNextPrevChild(bool next) {
    Q_UNUSED(next)
    return false; // Tab and Shift+Tab go to the child
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (handleViewKey(event)) {
        event->accept();
        return;
    }
    if (!encodeKey(event)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    scrollToBottom();
    restartCursorBlink();
}

bool TerminalView::encodeKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const int key = event->key();
    // Alt sends ESC before the key.
    auto sendPrefixed = [this, alt](QByteArrayView bytes) {
        QByteArray out = alt ? QByteArray("\x1b") : QByteArray();
        out.append(bytes);
        send(out);
    };

    if (modifiers & Qt::MetaModifier)
        return false;

    // The keypad as xterm has it: with NumLock its keys send what they show; the editing keys it has
    // without NumLock (or with Shift) send what the main ones do, and its 5 is Begin.
    if (modifiers & Qt::KeypadModifier) {
        if (const std::optional<QByteArray> bytes = xtermKeypadBytes(
                key, modifiers, isNumLockOn(*event), lockedTerminal()->isApplicationKeypad())) {
            send(*bytes);
            return true;
        }
        if (key == Qt::Key_Clear) {
            // Home as the engine encodes it for these modifiers and the cursor-key mode, with Begin's final.
            QByteArray begin = engineKey(VTERM_KEY_HOME, vtermModifiers(modifiers));
            if (!begin.isEmpty()) {
                begin.back() = 'E';
                send(begin);
            }
            return true;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        sendPrefixed("\r");
        return true;
    case Qt::Key_Tab:
        if (shift)
            send("\x1b[Z");
        else
            sendPrefixed("\t");
        return true;
    case Qt::Key_Backtab:
        send("\x1b[Z");
        return true;
    case Qt::Key_Backspace:
        sendPrefixed(control ? "\x08" : "\x7f");
        return true;
    case Qt::Key_Escape:
        sendPrefixed("\x1b");
        return true;
    default:
        break;
    }
    if (const std::optional<VTermKey> special = specialKey(key)) {
        lockedTerminal()->sendKey(*special, vtermModifiers(modifiers));
        return true;
    }
    if (control) {
        if (const std::optional<char> character = controlCharacter(key)) {
            sendPrefixed(QByteArrayView(&*character, 1));
            return true;
        }
    }
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    sendPrefixed(text.toUtf8());
    return true;
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) {
        send(event->commitString().toUtf8());
        scrollToBottom();
    }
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
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return liveCursorRect().translated(viewport()->pos());
    case Qt::ImFont:
        return m_fonts[0];
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImHints:
        return int(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    m_focused = true;
    lockedTerminal()->focusIn();
    restartCursorBlink();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_focused = false;
    lockedTerminal()->focusOut();
    m_blinkTimer.stop();
    m_blinkOn = true;
    updateCursorRow();
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateGridSize();
    placeFindBar();
}

void TerminalView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    updateGridSize();
    m_fullRepaint = true;
    scheduleRepaint();
}

void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    {
        // The frame took the changed rows just before: a chunk being parsed does not hold the paint up
        // unless rows it shows were never taken. What the chunk changes comes with the next frame.
        std::unique_lock lock(m_terminalMutex, std::try_to_lock);
        const int first = std::max(0, event->rect().top() / m_cellHeight);
        const int last = std::min(int(m_frame.current.size()) - 1, event->rect().bottom() / m_cellHeight);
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
    return QRect(column * m_cellWidth, (row + m_scrollOffset) * m_cellHeight,
                 wide ? 2 * m_cellWidth : m_cellWidth, m_cellHeight);
}

QRect TerminalView::cursorRect() const {
    const int row = m_frame.cursorRow + m_scrollOffset;
    const int column = m_frame.cursorColumn;
    int width = m_cellWidth;
    if (row >= 0 && row < int(m_frame.rows.size()) && column < int(m_frame.rows[size_t(row)].cells.size()) &&
        m_frame.rows[size_t(row)].cells[size_t(column)].has(TerminalCell::Wide))
        width *= 2;
    return QRect(column * m_cellWidth, row * m_cellHeight, width, m_cellHeight);
}

bool TerminalView::fitsCell(uint32_t character) {
    if (character >= 0x20 && character < 0x7f)
        return true;
    if (character >= 0x10000)
        return false;
    int8_t& known = m_fitsCell[character];
    if (known == 0) {
        const QFontMetricsF metrics(m_fonts[0]);
        const bool fits = metrics.inFontUcs4(character) &&
                          std::abs(metrics.horizontalAdvance(QChar(char16_t(character))) - m_cellWidth) < 0.5;
        known = fits ? 1 : -1;
    }
    return known > 0;
}

// The glyph of a character in one of the four fonts, or 0 when that font has none.
quint32 TerminalView::glyphOf(int font, uint32_t character) {
    if (character < 0x80) {
        quint32& known = m_asciiGlyphs[size_t(font)][character];
        if (known == UnknownGlyph)
            known = lookUpGlyph(font, character);
        return known;
    }
    auto& others = m_otherGlyphs[size_t(font)];
    const auto found = others.constFind(character);
    if (found != others.cend())
        return *found;
    const quint32 glyph = lookUpGlyph(font, character);
    others.insert(character, glyph);
    return glyph;
}

quint32 TerminalView::lookUpGlyph(int font, uint32_t character) const {
    const QRawFont& raw = m_rawFonts[size_t(font)];
    if (!raw.isValid() || !raw.supportsCharacter(character))
        return 0;
    QChar units[2];
    int count = 0;
    if (QChar::requiresSurrogates(character)) {
        units[0] = QChar(QChar::highSurrogate(character));
        units[1] = QChar(QChar::lowSurrogate(character));
        count = 2;
    } else {
        units[0] = QChar(char16_t(character));
        count = 1;
    }
    quint32 glyphs[2] = {0, 0};
    int glyphCount = 2;
    if (!raw.glyphIndexesForChars(units, count, glyphs, &glyphCount) || glyphCount != 1)
        return 0;
    return glyphs[0];
}

void TerminalView::paintContents(QPainter& painter, const QRect& area) {
    takeRows(&area);
    paintFrame(painter, area);
}

void TerminalView::paintFrame(QPainter& painter, const QRect& area) {
    const int rows = int(m_frame.rows.size());
    const int width = std::max(viewport()->width(), m_frame.columns * m_cellWidth);
    const QRgb background = m_frame.reverse ? m_foreground : m_background;
    const int first = std::max(0, area.top() / m_cellHeight);
    const int last = std::min(rows - 1, area.bottom() / m_cellHeight);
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
    if (area.bottom() >= rows * m_cellHeight)
        painter.fillRect(QRect(0, rows * m_cellHeight, width, area.bottom() - rows * m_cellHeight + 1),
                         QColor(background));
    const int cursorRow = m_frame.cursorRow + m_scrollOffset;
    if (cursorRow >= first && cursorRow <= last) {
        paintCursor(painter);
        paintPreedit(painter);
    }
    if (m_flashing)
        painter.fillRect(area, QColor(255, 255, 255, 56));
}

void TerminalView::paintRow(QPainter& painter, int row, int width) {
    const bool screenReverse = m_frame.reverse;
    const QRgb defaultForeground = screenReverse ? m_background : m_foreground;
    const QRgb defaultBackground = screenReverse ? m_foreground : m_background;
    const int y = row * m_cellHeight;
    painter.fillRect(QRect(0, y, width, m_cellHeight), QColor(defaultBackground));
    const TerminalCells& cells = m_frame.rows[size_t(row)].cells;
    if (cells.empty())
        return;
    const int count = std::min(int(cells.size()), m_frame.columns);

    thread_local std::vector<QRgb> foregrounds;
    thread_local std::vector<QRgb> backgrounds;
    foregrounds.resize(size_t(count));
    backgrounds.resize(size_t(count));
    bool decorated = false;
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[size_t(column)];
        QRgb foreground = resolveColor(cell.foreground, defaultForeground);
        QRgb background = resolveColor(cell.background, defaultBackground);
        if (cell.has(TerminalCell::Reverse))
            std::swap(foreground, background);
        if (cell.has(TerminalCell::Conceal))
            foreground = background;
        foregrounds[size_t(column)] = foreground;
        backgrounds[size_t(column)] = background;
        decorated = decorated || (cell.content & (TerminalCell::UnderlineMask | TerminalCell::Strike));
    }
    const qint64 lineNumber = frameLine(row);

    for (int column = 0; column < count;) {
        const QRgb background = backgrounds[size_t(column)];
        int end = column + 1;
        while (end < count && backgrounds[size_t(end)] == background)
            ++end;
        if (background != defaultBackground)
            painter.fillRect(QRect(column * m_cellWidth, y, (end - column) * m_cellWidth, m_cellHeight),
                             QColor(background));
        column = end;
    }
    paintHighlights(painter, row, lineNumber, cells, count, foregrounds);

    // Text in runs of equal colour and font, drawn from the fonts' glyphs at the cells' positions without
    // shaping; characters that do not fit one cell, or that a font lacks, are drawn on their own.
    const qreal baseline = y + m_ascent;
    // Changing the painter's font or pen is not free: only when the next run needs another.
    int currentFont = -1;
    QRgb currentColor = 0;
    bool havePen = false;
    auto use = [&](int font, QRgb color) {
        if (font != currentFont) {
            painter.setFont(m_fonts[size_t(font)]);
            currentFont = font;
        }
        if (!havePen || color != currentColor) {
            painter.setPen(QColor(color));
            currentColor = color;
            havePen = true;
        }
    };
    if (m_glyphPositions.size() < size_t(count))
        for (size_t column = m_glyphPositions.size(); column < size_t(count); ++column)
            m_glyphPositions.emplace_back(qreal(column) * m_cellWidth, 0);
    m_glyphScratch.resize(size_t(count));
    int runStart = -1;
    int runEnd = 0; // past the last glyph that shows
    QRgb runColor = 0;
    int runFont = 0;
    auto flush = [&] {
        if (runStart < 0)
            return;
        if (runEnd > runStart) {
            use(runFont, runColor);
            QGlyphRun glyphs;
            glyphs.setRawFont(m_rawFonts[size_t(runFont)]);
            glyphs.setRawData(m_glyphScratch.data() + runStart, m_glyphPositions.data() + runStart,
                              runEnd - runStart);
            painter.drawGlyphRun(QPointF(0, baseline), glyphs);
            if (m_overstrike[size_t(runFont)])
                painter.drawGlyphRun(QPointF(1, baseline), glyphs);
        }
        runStart = -1;
    };
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[size_t(column)];
        if (cell.has(TerminalCell::WideTail))
            continue;
        const uint32_t character = cell.character();
        if (character == 0 || character == ' ' || cell.has(TerminalCell::Conceal)) {
            if (runStart >= 0)
                m_glyphScratch[size_t(column)] = m_spaceGlyphs[size_t(runFont)];
            continue;
        }
        const int font = (cell.has(TerminalCell::Bold) ? 1 : 0) | (cell.has(TerminalCell::Italic) ? 2 : 0);
        const QRgb color = foregrounds[size_t(column)];
        const quint32 glyph = cell.has(TerminalCell::Wide | TerminalCell::Cluster) || !fitsCell(character)
                                  ? 0
                                  : glyphOf(font, character);
        if (glyph != 0) {
            if (runStart < 0 || runColor != color || runFont != font) {
                flush();
                runStart = column;
                runColor = color;
                runFont = font;
            }
            m_glyphScratch[size_t(column)] = glyph;
            runEnd = column + 1;
            continue;
        }
        flush();
        QString text;
        use(font, color);
        if (cell.has(TerminalCell::Cluster)) {
            text = m_frame.clusters.value(character);
            painter.setFont(m_clusterFonts[size_t(font)]);
            currentFont = -1;
        } else {
            const auto ucs4 = char32_t(character);
            text = QString::fromUcs4(&ucs4, 1);
        }
        painter.drawText(QPointF(column * m_cellWidth, baseline), text);
    }
    flush();

    if (!decorated)
        return;
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[size_t(column)];
        const int underline = cell.underline();
        if (underline == 0 && !cell.has(TerminalCell::Strike))
            continue;
        const QColor color(foregrounds[size_t(column)]);
        const int x = column * m_cellWidth;
        const int cellWidth = cell.has(TerminalCell::Wide) ? 2 * m_cellWidth : m_cellWidth;
        if (underline > 0) {
            painter.fillRect(QRect(x, y + m_underlineOffset, cellWidth, m_lineWidth), color);
            if (underline >= 2)
                painter.fillRect(QRect(x, y + m_underlineOffset - 2 * m_lineWidth, cellWidth, m_lineWidth),
                                 color);
        }
        if (cell.has(TerminalCell::Strike))
            painter.fillRect(QRect(x, y + m_strikeOffset, cellWidth, m_lineWidth), color);
    }
}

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
        const int font = (cell.has(TerminalCell::Bold) ? 1 : 0) | (cell.has(TerminalCell::Italic) ? 2 : 0);
        painter.setFont(cell.has(TerminalCell::Cluster) ? m_clusterFonts[size_t(font)]
                                                        : m_fonts[size_t(font)]);
        painter.setPen(QColor(m_frame.reverse ? m_foreground : m_background));
        painter.drawText(QPointF(rect.left(), rect.top() + m_ascent), text);
        break;
    }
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
    const QFontMetricsF metrics(m_fonts[0]);
    const int width = int(std::ceil(metrics.horizontalAdvance(m_preedit) / m_cellWidth)) * m_cellWidth;
    const QRect area(cell.left(), cell.top(), std::max(width, m_cellWidth), m_cellHeight);
    const QColor foreground(m_foreground);
    painter.fillRect(area, QColor(m_background));
    painter.setFont(m_fonts[0]);
    painter.setPen(foreground);
    painter.drawText(QPointF(area.left(), area.top() + m_ascent), m_preedit);
    painter.fillRect(QRect(area.left(), area.top() + m_underlineOffset, area.width(), m_lineWidth),
                     foreground);
    const int cursorX = area.left() + qRound(metrics.horizontalAdvance(m_preedit.left(m_preeditCursor)));
    painter.fillRect(QRect(cursorX, area.top(), 2, area.height()), foreground);
}

} // namespace kestrum

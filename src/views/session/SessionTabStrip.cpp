#include "views/session/SessionTabStrip.h"

#include "views/kit/KestrumTheme.h"
#include "views/session/SessionTab.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace kestrum {

namespace {

constexpr int notch = 120;

// The pane's background fading out towards the tabs, over the edge where tabs are hidden, with a
// small chevron pointing that way. A click on it shows the next tab that way: with a mouse and no
// sideways wheel, every tab is in reach.
class EdgeFade final : public QWidget {
public:
    EdgeFade(bool atStart, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), m_atStart(atStart), m_onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton)
            m_onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(m_atStart ? QPointF(0, 0) : QPointF(width(), 0),
                                 m_atStart ? QPointF(width(), 0) : QPointF(0, 0));
        QColor edge = KestrumTheme::appBackground();
        gradient.setColorAt(0, edge);
        gradient.setColorAt(0.35, edge);
        edge.setAlpha(0);
        gradient.setColorAt(1, edge);
        painter.fillRect(rect(), gradient);

        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(KestrumTheme::mutedSteel(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal centreY = height() / 2.0;
        const qreal tip = m_atStart ? chevronInset : width() - chevronInset;
        const qreal back = m_atStart ? tip + chevronWidth : tip - chevronWidth;
        const QPointF points[] = {
            {back, centreY - chevronHeight / 2}, {tip, centreY}, {back, centreY + chevronHeight / 2}};
        painter.drawPolyline(points, 3);
    }

private:
    static constexpr qreal chevronInset = 4;
    static constexpr qreal chevronWidth = 4;
    static constexpr qreal chevronHeight = 8;
    const bool m_atStart;
    const std::function<void()> m_onClick;
};

} // namespace

SessionTabStrip::SessionTabStrip(Action select, Action close, QWidget* parent)
    : QWidget(parent), m_select(std::move(select)), m_close(std::move(close)),
      m_fadeBefore(new EdgeFade(true, [this] { scrollByTab(false); }, this)),
      m_fadeAfter(new EdgeFade(false, [this] { scrollByTab(true); }, this)) {
    setFixedHeight(SessionTab::barHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_fadeBefore->hide();
    m_fadeAfter->hide();
}

int SessionTabStrip::maximumOffset() const {
    return std::max(0, m_row.contentWidth() - width());
}

QSize SessionTabStrip::sizeHint() const {
    return {std::min(m_row.contentWidth(), QWIDGETSIZE_MAX), height()};
}

QSize SessionTabStrip::minimumSizeHint() const {
    return {0, height()};
}

void SessionTabStrip::setTabs(const QList<SessionTabModel>& tabs, int room) {
    m_selected.reset();
    for (const SessionTabModel& tab : tabs) {
        if (tab.isSelected)
            m_selected = tab.sessionId;
    }
    if (m_row.update(tabs, room))
        updateGeometry();
    keepRevealedInView();
}

void SessionTabStrip::setRoom(int room) {
    if (!m_row.setRoom(room))
        return;
    updateGeometry();
    keepRevealedInView();
}

QList<SessionTab*> SessionTabStrip::madeTabs() const {
    QList<SessionTab*> tabs = m_made.values();
    std::sort(tabs.begin(), tabs.end(), [this](const SessionTab* a, const SessionTab* b) {
        return m_row.indexOf(a->model().sessionId) < m_row.indexOf(b->model().sessionId);
    });
    return tabs;
}

void SessionTabStrip::setOffset(int offset) {
    offset = std::clamp(offset, 0, maximumOffset());
    if (offset == m_offset)
        return;
    m_offset = offset;
    placeTabs();
}

void SessionTabStrip::placeTabs() {
    m_offset = std::clamp(m_offset, 0, maximumOffset());
    // In and near sight: a strip's width either side, so that a notch or a fade's click finds its tab
    // made. Then the tabs that must keep a widget wherever the row is: the selected one (the strip's
    // stop in the Tab order), the revealed one, and the one with the keyboard.
    QList<qsizetype> wanted;
    const qsizetype first = m_row.firstEndingAfter(m_offset - width());
    const qsizetype end = std::min(m_row.size(), m_row.firstStartingFrom(m_offset + 2 * width() + 1));
    for (qsizetype index = first; index < end; ++index)
        wanted.append(index);
    const auto keep = [&](qsizetype index) {
        if (index >= 0 && (index < first || index >= end) && !wanted.contains(index))
            wanted.append(index);
    };
    if (m_selected)
        keep(m_row.indexOf(*m_selected));
    if (m_revealed)
        keep(m_row.indexOf(*m_revealed));
    if (const QWidget* focus = window()->focusWidget(); focus && isAncestorOf(focus))
        keep(indexHolding(*focus));
    std::sort(wanted.begin(), wanted.end());

    // The widgets of tabs out of reach serve the tabs that came into it; those of closed sessions go.
    QHash<QUuid, SessionTab*> made;
    made.reserve(wanted.size());
    QList<SessionTab*> spare;
    bool reordered = false;
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
        const qsizetype index = m_row.indexOf(it.key());
        if (index >= 0 && std::binary_search(wanted.cbegin(), wanted.cend(), index)) {
            made.insert(it.key(), it.value());
        } else if (index >= 0) {
            spare.append(it.value());
        } else {
            // Later: a handler of its buttons may still run.
            it.value()->hide();
            it.value()->deleteLater();
            reordered = true;
        }
    }
    for (const qsizetype index : std::as_const(wanted)) {
        const SessionTabModel& model = m_row.model(index);
        SessionTab* tab = made.value(model.sessionId);
        if (!tab) {
            tab = spare.isEmpty() ? makeTab() : spare.takeLast();
            made.insert(model.sessionId, tab);
            reordered = true;
        }
        tab->setModel(model);
        tab->setGeometry(m_row.start(index) - m_offset, 0, m_row.width(index), height());
        if (tab->isHidden())
            tab->show();
    }
    for (SessionTab* tab : std::as_const(spare)) {
        tab->hide();
        tab->deleteLater();
    }
    m_made = std::move(made);
    // Assistive technology lists the tabs in the order of the strip's children.
    if (reordered) {
        for (const qsizetype index : std::as_const(wanted))
            m_made.value(m_row.model(index).sessionId)->raise();
    }

    m_fadeBefore->setGeometry(0, 0, std::min(fadeWidth, width()), height());
    m_fadeAfter->setGeometry(std::max(0, width() - fadeWidth), 0, std::min(fadeWidth, width()), height());
    m_fadeBefore->setVisible(hidesTabsBefore());
    m_fadeAfter->setVisible(hidesTabsAfter());
    m_fadeBefore->raise();
    m_fadeAfter->raise();
}

SessionTab* SessionTabStrip::makeTab() {
    auto* tab = new SessionTab(m_select, m_close, this);
    // The arrows of the keyboard on its controls move between the tabs.
    for (QWidget* control : controlsOf(*tab))
        control->installEventFilter(this);
    return tab;
}

QList<QWidget*> SessionTabStrip::controlsOf(const SessionTab& tab) {
    QList<QWidget*> controls;
    for (QWidget* control : tab.findChildren<QWidget*>()) {
        if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(&tab) && control->isEnabled())
            controls.append(control);
    }
    std::sort(controls.begin(), controls.end(), [&tab](const QWidget* a, const QWidget* b) {
        return a->mapTo(&tab, QPoint(0, 0)).x() < b->mapTo(&tab, QPoint(0, 0)).x();
    });
    return controls;
}

qsizetype SessionTabStrip::indexHolding(const QWidget& widget) const {
    const QWidget* tab = &widget;
    while (tab && tab->parentWidget() != this)
        tab = tab->parentWidget();
    const auto* made = qobject_cast<const SessionTab*>(tab);
    if (!made || m_made.value(made->model().sessionId) != made)
        return -1;
    return m_row.indexOf(made->model().sessionId);
}

void SessionTabStrip::reveal(const QUuid& sessionId) {
    m_revealed = sessionId;
    keepRevealedInView();
}

void SessionTabStrip::keepRevealedInView() {
    const qsizetype index = m_revealed ? m_row.indexOf(*m_revealed) : -1;
    int offset = std::clamp(m_offset, 0, maximumOffset());
    if (index >= 0) {
        // Clear of the fades too, which cover the edges while tabs lie beyond them: a control under a
        // fade is hard to see and to aim at.
        const int left = m_row.start(index);
        const int right = left + m_row.width(index) - 1;
        if (right + 1 - offset > width() - (offset < maximumOffset() ? fadeWidth : 0))
            offset = std::min(maximumOffset(), right + 1 - width() + fadeWidth);
        if (left < offset + (offset > 0 ? fadeWidth : 0))
            offset = std::max(0, left - fadeWidth);
    }
    m_offset = offset;
    placeTabs();
}

void SessionTabStrip::wheelEvent(QWheelEvent* event) {
    event->accept();
    // The user chose where to look.
    m_revealed.reset();
    const auto dominant = [](QPoint delta) {
        return std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    };
    if (const QPoint pixels = event->pixelDelta(); !pixels.isNull()) {
        setOffset(m_offset - dominant(pixels));
        return;
    }
    // Whole notches, each to the next tab's start; finer wheels add up to one.
    m_wheelRemainder += dominant(event->angleDelta());
    while (std::abs(m_wheelRemainder) >= notch) {
        const bool forward = m_wheelRemainder < 0;
        m_wheelRemainder += forward ? notch : -notch;
        scrollByTab(forward);
    }
}

void SessionTabStrip::scrollByTab(bool forward) {
    // The user chose where to look.
    m_revealed.reset();
    if (forward)
        setOffset(std::min(m_row.nextStart(m_offset).value_or(maximumOffset()), maximumOffset()));
    else
        setOffset(m_row.previousStart(m_offset).value_or(0));
}

void SessionTabStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    keepRevealedInView();
}

bool SessionTabStrip::moveKeyboard(const QWidget& from, int key) {
    const qsizetype at = indexHolding(from);
    if (at < 0)
        return false;
    const QList<QWidget*> controls = controlsOf(*m_made.value(m_row.model(at).sessionId));
    const qsizetype control = controls.indexOf(&from);
    if (control < 0)
        return false;
    // The tab to go to, and its control there (-1: its last).
    qsizetype targetTab = at;
    qsizetype targetControl = control;
    const auto toTab = [&](qsizetype tab, qsizetype controlThere) {
        targetTab = tab;
        targetControl = controlThere;
    };
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (control > 0)
            --targetControl;
        else if (at > 0)
            toTab(at - 1, -1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (control < controls.size() - 1)
            ++targetControl;
        else if (at < m_row.size() - 1)
            toTab(at + 1, 0);
        break;
    case Qt::Key_Home:
        toTab(0, 0);
        break;
    case Qt::Key_End:
        toTab(m_row.size() - 1, 0);
        break;
    default:
        return false;
    }
    if (targetTab == at && targetControl == control)
        return true;
    // The tab, whole and clear of the fades, then the keyboard on it.
    reveal(m_row.model(targetTab).sessionId);
    SessionTab* tab = m_made.value(m_row.model(targetTab).sessionId);
    const QList<QWidget*> reached = tab ? controlsOf(*tab) : QList<QWidget*>();
    if (reached.isEmpty())
        return true;
    QWidget* target = reached[targetControl < 0 ? reached.size() - 1 : std::min(targetControl, reached.size() - 1)];
    if (target == &from)
        return true;
    target->setFocus(key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Home ? Qt::BacktabFocusReason
                                                                                      : Qt::TabFocusReason);
    // The tab the keyboard left may go out of reach now.
    placeTabs();
    return true;
}

bool SessionTabStrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab leaves the strip; the arrows, Home and End stay inside it.
        if (!(key->modifiers() & ~Qt::KeypadModifier) && moveKeyboard(*static_cast<QWidget*>(watched), key->key()))
            return true;
    } else if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // The Tab key brings the keyboard to a tab out of sight (the selected one, after the wheel moved
        // the row): the tab comes into sight.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const qsizetype index = indexHolding(*static_cast<QWidget*>(watched));
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && index >= 0)
            reveal(m_row.model(index).sessionId);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrum

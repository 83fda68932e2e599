#include "views/session/SessionTabStrip.h"

#include "views/kit/KestrumTheme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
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

SessionTabStrip::SessionTabStrip(QWidget* row, int height, QWidget* parent)
    : QWidget(parent), m_row(row), m_fadeBefore(new EdgeFade(true, [this] { scrollByTab(false); }, this)),
      m_fadeAfter(new EdgeFade(false, [this] { scrollByTab(true); }, this)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row->setParent(this);
    // Tabs added, removed or retitled change the row's size: the strip follows at once.
    m_row->installEventFilter(this);
    m_fadeBefore->hide();
    m_fadeAfter->hide();
    placeRow();
}

int SessionTabStrip::contentWidth() const {
    return m_row->layout() ? m_row->layout()->sizeHint().width() : m_row->sizeHint().width();
}

int SessionTabStrip::maximumOffset() const {
    return std::max(0, contentWidth() - width());
}

QSize SessionTabStrip::sizeHint() const {
    return {contentWidth(), height()};
}

QSize SessionTabStrip::minimumSizeHint() const {
    return {0, height()};
}

void SessionTabStrip::setOffset(int offset) {
    offset = std::clamp(offset, 0, maximumOffset());
    if (offset == m_offset)
        return;
    m_offset = offset;
    placeRow();
}

void SessionTabStrip::placeRow() {
    m_offset = std::clamp(m_offset, 0, maximumOffset());
    m_row->setGeometry(-m_offset, 0, contentWidth(), height());
    if (QLayout* layout = m_row->layout())
        layout->setGeometry(m_row->rect());
    showTabsNearSight();
    m_fadeBefore->setGeometry(0, 0, std::min(fadeWidth, width()), height());
    m_fadeAfter->setGeometry(std::max(0, width() - fadeWidth), 0, std::min(fadeWidth, width()), height());
    m_fadeBefore->setVisible(hidesTabsBefore());
    m_fadeAfter->setVisible(hidesTabsAfter());
    m_fadeBefore->raise();
    m_fadeAfter->raise();
}

void SessionTabStrip::showTabsNearSight() {
    QLayout* layout = m_row->layout();
    if (!layout)
        return;
    const int from = m_offset - width();
    const int to = m_offset + 2 * width();
    const QWidget* focused = QApplication::focusWidget();
    for (int index = 0; index < layout->count(); ++index) {
        QWidget* tab = layout->itemAt(index)->widget();
        if (!tab)
            continue;
        const QRect area = tab->geometry();
        // Hiding the tab with the keyboard would send the keyboard elsewhere.
        const bool shown = (area.right() >= from && area.left() <= to) || tab == m_revealed ||
                           (focused && tab->isAncestorOf(focused));
        if (tab->isHidden() == shown)
            tab->setVisible(shown);
    }
}

void SessionTabStrip::reveal(QWidget* tab) {
    m_revealed = tab;
    keepRevealedInView();
}

void SessionTabStrip::keepRevealedInView() {
    placeRow();
    if (!m_revealed || m_revealed->parentWidget() != m_row)
        return;
    // Clear of the fades too, which cover the edges while tabs lie beyond them: a control under a
    // fade is hard to see and to aim at.
    const QRect area = m_revealed->geometry();
    int offset = m_offset;
    if (area.right() + 1 - offset > width() - (offset < maximumOffset() ? fadeWidth : 0))
        offset = std::min(maximumOffset(), area.right() + 1 - width() + fadeWidth);
    if (area.left() < offset + (offset > 0 ? fadeWidth : 0))
        offset = std::max(0, area.left() - fadeWidth);
    setOffset(offset);
}

QList<int> SessionTabStrip::tabStarts() const {
    QList<int> starts;
    if (QLayout* layout = m_row->layout()) {
        for (int index = 0; index < layout->count(); ++index) {
            if (const QWidget* tab = layout->itemAt(index)->widget())
                starts.append(tab->geometry().left());
        }
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

void SessionTabStrip::wheelEvent(QWheelEvent* event) {
    event->accept();
    // The user chose where to look.
    m_revealed = nullptr;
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
    m_revealed = nullptr;
    const QList<int> starts = tabStarts();
    int target = forward ? maximumOffset() : 0;
    if (forward) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), m_offset);
        if (next != starts.end())
            target = std::min(*next, target);
    } else {
        const auto previous = std::lower_bound(starts.begin(), starts.end(), m_offset);
        if (previous != starts.begin())
            target = *std::prev(previous);
    }
    setOffset(target);
}

void SessionTabStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    keepRevealedInView();
}

void SessionTabStrip::takeTab(QWidget& tab) {
    // Hidden, it keeps its room: it is not drawn where it was made, on top of the others, and the
    // row's layout puts it in its place all the same.
    QSizePolicy policy = tab.sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    tab.setSizePolicy(policy);
    tab.hide();
    for (QWidget* control : tab.findChildren<QWidget*>()) {
        if (control->focusPolicy() & Qt::TabFocus)
            control->installEventFilter(this);
    }
}

QList<QList<QWidget*>> SessionTabStrip::keyboardStops() const {
    QList<QList<QWidget*>> stops;
    QLayout* layout = m_row->layout();
    for (int index = 0; layout && index < layout->count(); ++index) {
        QWidget* tab = layout->itemAt(index)->widget();
        if (!tab)
            continue;
        QList<QWidget*> controls;
        for (QWidget* control : tab->findChildren<QWidget*>()) {
            if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(tab) && control->isEnabled())
                controls.append(control);
        }
        std::sort(controls.begin(), controls.end(), [tab](const QWidget* a, const QWidget* b) {
            return a->mapTo(tab, QPoint(0, 0)).x() < b->mapTo(tab, QPoint(0, 0)).x();
        });
        if (!controls.isEmpty())
            stops.append(controls);
    }
    return stops;
}

bool SessionTabStrip::moveKeyboard(const QWidget& from, int key) {
    const QList<QList<QWidget*>> tabs = keyboardStops();
    QList<QWidget*> flat;
    for (const QList<QWidget*>& controls : tabs)
        flat.append(controls);
    const qsizetype at = flat.indexOf(&from);
    if (at < 0)
        return false;
    QWidget* target = nullptr;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        target = flat[std::max<qsizetype>(0, at - 1)];
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        target = flat[std::min(flat.size() - 1, at + 1)];
        break;
    case Qt::Key_Home:
        target = tabs.constFirst().constFirst();
        break;
    case Qt::Key_End:
        target = tabs.constLast().constFirst();
        break;
    default:
        return false;
    }
    if (target != &from) {
        // The tab, whole and clear of the fades, then the keyboard on it.
        QWidget* tab = target->parentWidget();
        while (tab && tab->parentWidget() != m_row)
            tab = tab->parentWidget();
        if (tab)
            reveal(tab);
        target->setFocus(key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Home
                             ? Qt::BacktabFocusReason
                             : Qt::TabFocusReason);
        // The tab the keyboard left may go out of sight now.
        showTabsNearSight();
    }
    return true;
}

bool SessionTabStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_row && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab leaves the strip; the arrows, Home and End stay inside it.
        if (!(key->modifiers() & ~Qt::KeypadModifier) && watched->isWidgetType() &&
            moveKeyboard(*static_cast<QWidget*>(watched), key->key()))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_row && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        keepRevealedInView();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrum

#include "views/session/SessionTab.h"

#include "platform/SymbolIcons.h"
#include "state/SessionRuntime.h"
#include "views/kit/AccessibleItem.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/SessionStatus.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

constexpr int leadingPadding = 14;
constexpr int trailingPadding = 8;
constexpr int spacing = 4;
constexpr int labelSpacing = 8;
constexpr int symbolSize = 12;
constexpr int dotSide = 7;
constexpr int closeSide = 18;
constexpr int closeSymbolSize = 9;
constexpr int accentHeight = 2;
constexpr qreal focusRadius = 4;
// The symbol, an empty title's room, the dot and the cross.
constexpr int leastWidth =
    leadingPadding + symbolSize + 2 * labelSpacing + dotSide + spacing + closeSide + trailingPadding;
// What a tab's title may take: the rest of the tab's most width.
constexpr int maximumTitleWidth = SessionTab::maximumWidth - leadingPadding - symbolSize - 2 * labelSpacing -
                                  dotSide - spacing - closeSide - trailingPadding;

QFont titleFont() {
    return KestrumFonts::system(12, QFont::Medium);
}

// One line: a line break in a terminal title shows as a space.
QString oneLine(QString title) {
    for (QChar& c : title) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return title;
}

// The room a title on one line takes in a tab: all of it, up to the most; a longer one is cut to fit.
int titleWidthFor(const QFontMetricsF& metrics, const QString& line) {
    return std::min(int(std::ceil(metrics.horizontalAdvance(line))), maximumTitleWidth);
}

// Symbol, title and dot; the whole rectangle selects. Title text is painted, never read as markup.
// Assistive technology reads a page tab; the tab around it draws its focus ring.
class SelectButton : public QAbstractButton, public AccessibleItem {
public:
    explicit SelectButton(QWidget* parent) : QAbstractButton(parent) {
        // A click selects without taking the keyboard from the terminal.
        setFocusPolicy(Qt::TabFocus);
        setFont(titleFont());
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    }

    void showModel(const SessionTabModel& model) {
        m_wholeTitle = oneLine(model.title);
        m_title = SessionTab::shownTitle(model.title);
        m_titleWidth = titleWidthFor(QFontMetricsF(font()), m_wholeTitle);
        m_state = model.state;
        // A tab given another session tells of no change: it is that session's tab from now on.
        const bool selectionChanged = model.sessionId == m_sessionId && m_isSelected != model.isSelected;
        m_sessionId = model.sessionId;
        m_isSelected = model.isSelected;
        cutTitle();
        // No button text: an "&" in a title would make a shortcut.
        setAccessibleName(model.accessibleName());
        setAccessibleDescription(statusLabel(model.state));
        if (selectionChanged) {
            QAccessible::State changed;
            changed.selected = true;
            announceStateChange(*this, changed);
        }
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        return {symbolSize + labelSpacing + m_titleWidth + labelSpacing + dotSide, SessionTab::barHeight};
    }
    // Narrower than its title where the bar has no more room: the title is cut further.
    QSize minimumSizeHint() const override {
        return {symbolSize + 2 * labelSpacing + dotSide, SessionTab::barHeight};
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QAccessible::State accessibleState() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = m_isSelected;
        return state;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        cutTitle();
    }
    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QAbstractButton::focusOutEvent(event);
        parentWidget()->update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal centreY = height() / 2.0;
        const QColor text = palette().color(QPalette::WindowText);
        SymbolIcons::paint(painter, QRectF(0, centreY - symbolSize / 2.0, symbolSize, symbolSize),
                           Symbol::terminal, symbolSize, text);
        const int titleX = symbolSize + labelSpacing;
        const int titleWidth = std::max(0, width() - titleX - labelSpacing - dotSide);
        painter.setPen(text);
        painter.drawText(QRect(titleX, 0, titleWidth, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_cutTitle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(statusColor(m_state));
        painter.drawEllipse(QRectF(width() - dotSide, centreY - dotSide / 2.0, dotSide, dotSide));
    }
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    int titleWidth() const { return std::max(0, width() - symbolSize - 2 * labelSpacing - dotSide); }

    // The title as the tab's width shows it; the whole of it in the tooltip wherever it is cut.
    void cutTitle() {
        const int room = std::min(titleWidth(), int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_title))));
        m_cutTitle = QFontMetricsF(font()).elidedText(m_title, Qt::ElideRight, room);
        setPlainToolTip(*this, m_cutTitle == m_wholeTitle ? QString() : m_wholeTitle);
    }

    QString m_wholeTitle;
    // Cut to the tab's most width, and then to the tab's width.
    QString m_title;
    QString m_cutTitle;
    // What the title takes where the tab has room.
    int m_titleWidth = 0;
    QUuid m_sessionId;
    SessionState m_state = SessionState::starting;
    bool m_isSelected = false;
};

} // namespace

QString SessionTab::shownTitle(const QString& title) {
    return QFontMetricsF(titleFont()).elidedText(oneLine(title), Qt::ElideRight, maximumTitleWidth);
}

QFontMetricsF SessionTab::titleMetrics() {
    return QFontMetricsF(titleFont());
}

int SessionTab::naturalWidth(const QFontMetricsF& metrics, const QString& title) {
    // As the tab's row lays out the select button's size hint and the cross; measured once, with no
    // cut made: a workspace may hold thousands of titles.
    return leadingPadding + symbolSize + labelSpacing + titleWidthFor(metrics, oneLine(title)) + labelSpacing +
           dotSide + spacing + closeSide + trailingPadding;
}

int SessionTab::widthWithin(int natural, int room) {
    return std::min(natural, std::clamp(room, leastWidth, int(maximumWidth)));
}

SessionTabModel SessionTabModel::make(const SessionRuntime& session, bool isSelected) {
    return {session.id(), session.displayTitle(),    session.record().kind, session.record().state,
            isSelected,   session.hasActiveProcess()};
}

QString SessionTabModel::accessibleName() const {
    return sessionSpokenName(kind, title) + QStringLiteral(", ") + statusLabel(state);
}

QString SessionTabModel::closeHelp() const {
    return hasActiveProcess ? QStringLiteral("Terminate and close session") : QStringLiteral("Close session");
}

SessionTab::SessionTab(std::function<void(const QUuid&)> select, std::function<void(const QUuid&)> close,
                       QWidget* parent)
    : QWidget(parent), m_selectButton(new SelectButton(this)), m_closeButton(new PlainButton(this)) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_selectButton->setObjectName(QStringLiteral("sessionTabSelect"));
    m_closeButton->setObjectName(QStringLiteral("sessionTabClose"));
    m_closeButton->setSymbol(Symbol::close, closeSymbolSize);
    m_closeButton->setColor(KestrumTheme::mutedSteel());
    m_closeButton->setFixedSize(closeSide, closeSide);
    m_closeButton->setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(leadingPadding, 0, trailingPadding, 0);
    row->setSpacing(spacing);
    row->addWidget(m_selectButton);
    row->addWidget(m_closeButton);
    // The id copied: what the action sets off may give the tab another session.
    connect(m_selectButton, &QAbstractButton::clicked, this, [this, select = std::move(select)] {
        const QUuid id = m_model.sessionId;
        select(id);
    });
    connect(m_closeButton, &QAbstractButton::clicked, this, [this, close = std::move(close)] {
        const QUuid id = m_model.sessionId;
        close(id);
    });
    static_cast<SelectButton*>(m_selectButton)->showModel(m_model);
    m_closeButton->setHelp(m_model.closeHelp());
}

void SessionTab::setModel(const SessionTabModel& model) {
    if (model == m_model)
        return;
    const bool titleChanged = model.sessionId != m_model.sessionId || model.title != m_model.title ||
                              model.state != m_model.state || model.kind != m_model.kind ||
                              model.isSelected != m_model.isSelected;
    m_model = model;
    if (titleChanged)
        static_cast<SelectButton*>(m_selectButton)->showModel(model);
    m_closeButton->setHelp(model.closeHelp());
    update();
}

QAbstractButton& SessionTab::selectButton() const {
    return *m_selectButton;
}

QAbstractButton& SessionTab::closeButton() const {
    return *m_closeButton;
}

void SessionTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, m_model.isSelected ? KestrumTheme::terminalBackground()
                                                : KestrumTheme::elevatedBackground());
    if (m_model.isSelected)
        painter.fillRect(QRectF(0, 0, bounds.width(), accentHeight), KestrumTheme::signalOrange());
    // A 1 px stroke on the outline, of which the tab shows its inner half: where neighbours touch
    // their halves make one line.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KestrumTheme::border(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds);
    if (FocusRing::shows(*m_selectButton))
        FocusRing::paint(painter, bounds.adjusted(1, accentHeight, -1, -1), focusRadius);
}

} // namespace kestrum

#include "views/sidebar/ServerStatus.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/AccessibleItem.h"
#include "views/kit/ClampedText.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"
#include "views/kit/SymbolImage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace kestrum {

namespace {

constexpr int fontSize = 10;
constexpr int padding = 10;
constexpr int spacing = 8;
constexpr int labelSpacing = 5;
constexpr qreal cornerRadius = 7;
constexpr int restartFrame = 16;

// The line breaker may break between ":" and the digits after it: a narrow sidebar would show the port
// alone on a line. A word joiner (no width, nothing drawn) keeps ":" and the number together, so the
// line wraps between words.
QString unbrokenPort(QString text) {
    for (qsizetype at = text.size() - 1; at > 0; --at) {
        if (text.at(at).isDigit() && text.at(at - 1) == u':')
            text.insert(at, QChar(0x2060));
    }
    return text;
}

// Where a text ends in a port, the port is what the user looks for: cut short, the text keeps its end.
bool endsWithPort(const QString& text) {
    qsizetype digits = 0;
    while (digits < text.size() && text.at(text.size() - 1 - digits).isDigit())
        ++digits;
    return digits > 0 && digits < text.size() && text.at(text.size() - 1 - digits) == u':';
}

// A status message: a notification for assistive technology, announced each time it is shown.
class StatusMessageText final : public ClampedText, public AccessibleItem {
public:
    using ClampedText::ClampedText;
    QAccessible::Role accessibleRole() const override { return QAccessible::Notification; }
};

} // namespace

ServerStatus::Line ServerStatus::line(const AppState& state) {
    // The newest message only; an empty text counts as set.
    if (const std::optional<QString> message = state.statusMessage()) {
        if (state.statusMessageIsNotice())
            return {*message, Symbol::checkmarkCircle, KestrumTheme::mutedSteel(), false, true};
        return {*message, Symbol::warningFilled, KestrumTheme::errorCoral(), true};
    }
    if (state.isRestartingHookServer())
        return {QStringLiteral("Restarting local hook server"), Symbol::history, KestrumTheme::mutedSteel()};
    if (!state.hookServerPort())
        return {QStringLiteral("Starting local hook server"), Symbol::clock, KestrumTheme::mutedSteel()};
    return {u"Local hooks listening on :" + QString::number(*state.hookServerPort()), Symbol::radioWaves,
            KestrumTheme::worktreeTeal()};
}

bool ServerStatus::showsRestartButton(const AppState& state) {
    return state.hookServerPort() || state.hookServerRestartPort() || state.isRestartingHookServer();
}

ServerStatus::ServerStatus(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setFont(KestrumFonts::system(fontSize));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);

    m_label = new QWidget(this);
    m_label->setObjectName(QStringLiteral("serverStatusLabel"));
    auto* label = new QHBoxLayout(m_label);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(labelSpacing);
    // The symbol stands beside the first line of a wrapped text.
    const int lineHeight = QFontMetrics(font()).height();
    m_symbol = new SymbolImage({}, fontSize, QSize(fontSize + 2, lineHeight), m_label);
    label->addWidget(m_symbol, 0, Qt::AlignTop);
    m_text = new ClampedText(2, Qt::ElideRight, m_label);
    m_text->setObjectName(QStringLiteral("serverStatusText"));
    m_text->installEventFilter(this);
    label->addWidget(m_text, 1);
    m_message = new StatusMessageText(2, Qt::ElideRight, m_label);
    m_message->setObjectName(QStringLiteral("serverStatusMessage"));
    m_message->hide();
    label->addWidget(m_message, 1);
    row->addWidget(m_label, 1);

    m_restart = new PlainButton(this);
    m_restart->setObjectName(QStringLiteral("restartHookServer"));
    m_restart->setSymbol(Symbol::refresh, fontSize + 2);
    m_restart->setFixedSize(restartFrame, restartFrame);
    m_restart->setColor(KestrumTheme::mutedSteel());
    m_restart->setHelp(QStringLiteral("Restart local hook server on the same port"));
    row->addWidget(m_restart, 0, Qt::AlignVCenter);
    // The restart is the state's own work: it goes on when this line is removed meanwhile.
    connect(m_restart, &QAbstractButton::clicked, this, [state = &m_state] {
        QMetaObject::invokeMethod(
            state, [state] { state->restartHookServer(); }, Qt::QueuedConnection);
    });
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(noticeMilliseconds);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        if (m_line.isNotice)
            m_state.statusNoticesSeen();
    });
    refresh();
}

void ServerStatus::refresh() {
    display(line(m_state), showsRestartButton(m_state), !m_state.isRestartingHookServer());
}

void ServerStatus::display(const Line& current, bool restartShown, bool restartEnabled) {
    if (current != m_line) {
        const bool newMessage = current.isMessage() && (!m_line.isMessage() || current.text != m_line.text);
        m_line = current;
        m_symbol->setSymbol(current.symbol);
        m_symbol->setColor(current.color);
        ClampedText* text = current.isMessage() ? m_message : m_text;
        if (!current.isMessage())
            m_text->setElideMode(endsWithPort(current.text) ? Qt::ElideLeft : Qt::ElideRight);
        text->setText(unbrokenPort(current.text));
        text->setAccessibleName(current.text);
        text->setTextColor(current.color);
        // Shown anew, a message is announced: here when the line is in sight, else as the line appears.
        if (newMessage && m_message->isVisible())
            m_message->hide();
        m_message->setVisible(current.isMessage());
        m_text->setVisible(!current.isMessage());
        updateHelp();
        m_noticeTimer.stop();
        timeNotice();
    }
    m_restart->setVisible(restartShown);
    m_restart->setEnabled(restartEnabled);
}

ClampedText* ServerStatus::shownTextWidget() const {
    return m_line.isMessage() ? m_message : m_text;
}

QString ServerStatus::shownText() const {
    const ClampedText* text = shownTextWidget();
    return text->shownText(text->width()).remove(QChar(0x2060));
}

void ServerStatus::updateHelp() {
    // The line cuts a long message after two lines, and the server's state in a narrow sidebar; the
    // help text keeps all of it.
    const bool whole = !m_line.isMessage() && shownText() == m_line.text;
    const QString help = whole ? QString() : m_line.text;
    if (m_label->toolTip() != plainToolTip(help))
        setPlainToolTip(*m_label, help);
}

bool ServerStatus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && event->type() == QEvent::Resize)
        updateHelp();
    return QWidget::eventFilter(watched, event);
}

void ServerStatus::timeNotice() {
    if (m_line.isNotice && isVisible() && !m_noticeTimer.isActive())
        m_noticeTimer.start();
}

void ServerStatus::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timeNotice();
}

void ServerStatus::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Out of sight (the window minimised, the line hidden), a notice is not being seen.
    m_noticeTimer.stop();
}

void ServerStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RoundedPanel::paint(painter, rect(), cornerRadius, KestrumTheme::elevatedBackground(), Qt::transparent);
}

} // namespace kestrum

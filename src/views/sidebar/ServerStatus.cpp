#include "views/sidebar/ServerStatus.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/ClampedText.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"
#include "views/kit/SymbolImage.h"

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

} // namespace

ServerStatus::Line ServerStatus::line(const AppState& state) {
    // The newest message only; an empty text counts as set.
    if (const std::optional<QString> message = state.statusMessage())
        return {*message, Symbol::warningFilled, KestrumTheme::errorCoral(), true};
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
    label->addWidget(m_text, 1);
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
    refresh();
}

void ServerStatus::refresh() {
    display(line(m_state), showsRestartButton(m_state), !m_state.isRestartingHookServer());
}

void ServerStatus::display(const Line& current, bool restartShown, bool restartEnabled) {
    if (current != m_line) {
        m_line = current;
        m_symbol->setSymbol(current.symbol);
        m_symbol->setColor(current.color);
        m_text->setText(unbrokenPort(current.text));
        m_text->setAccessibleName(current.text);
        m_text->setTextColor(current.color);
        // The line cuts a long error after two lines; its help text keeps all of it.
        setPlainToolTip(*m_label, current.isError ? current.text : QString());
    }
    m_restart->setVisible(restartShown);
    m_restart->setEnabled(restartEnabled);
}

QString ServerStatus::shownText() const {
    return m_text->shownText(m_text->width()).remove(QChar(0x2060));
}

void ServerStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RoundedPanel::paint(painter, rect(), cornerRadius, KestrumTheme::elevatedBackground(), Qt::transparent);
}

} // namespace kestrum

/*
 * Lays out a notice bar: a teal shield, a wrapping heading and explanation, and two buttons on the
 * right. "Don't Show Again" calls dismissPermanently and the close button calls dismiss. The bar
 * paints its own elevated background and a one-pixel border line along its bottom edge.
 */
#include "views/session/CodexHookTrustNotice.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/SymbolImage.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 10;
constexpr int spacing = 10;
constexpr int textSpacing = 3;
// The smallest space between the text column and the buttons. The text column's stretch lets it
// take everything wider.
constexpr int minimumGap = 12;
constexpr int buttonSpacing = 12;
constexpr int buttonHeight = 22;
constexpr int closeSide = 22;
// The square the 14-pixel shield symbol sits in.
constexpr int iconFrame = 18;

} // namespace

const QString CodexHookTrustNotice::title = QStringLiteral("Approve Codex hooks when prompted");
const QString CodexHookTrustNotice::explanation =
    QStringLiteral("Kestrum uses Codex hooks to track tool use, waiting states, and session resume context. "
                   "Choose \"Trust all and continue\" in Codex when it asks to trust the hook commands.");

CodexHookTrustNotice::CodexHookTrustNotice(std::function<void()> dismiss,
                                           std::function<void()> dismissPermanently, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("codexHookTrustNotice"));
    auto* row = new QHBoxLayout(this);
    // The extra bottom pixel leaves room for the separator line painted on the last row.
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding + 1);
    row->setSpacing(0);

    auto* shield = new SymbolImage(Symbol::shieldCheck, 14, this);
    shield->setFixedSize(iconFrame, iconFrame);
    shield->setColor(KestrumTheme::worktreeTeal());
    // The shield is top-aligned, so it stays level with the heading when the text wraps onto more
    // lines.
    row->addWidget(shield, 0, Qt::AlignTop);
    row->addSpacing(spacing);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    auto* heading =
        new PlainLabel(title, KestrumFonts::system(12, QFont::DemiBold), KestrumTheme::warmPaper(), this);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    auto* body = new PlainLabel(explanation, KestrumFonts::system(11), KestrumTheme::mutedSteel(), this);
    body->setWordWrap(true);
    texts->addWidget(body);
    // Stretch 1 gives the text all the spare width, so the buttons keep their own size at the
    // right.
    row->addLayout(texts, 1);
    row->addSpacing(minimumGap);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(buttonSpacing);
    auto* dontShowAgain = new PlainButton(this);
    dontShowAgain->setObjectName(QStringLiteral("codexNoticeDontShowAgain"));
    dontShowAgain->setText(withoutMnemonics(QStringLiteral("Don't Show Again")));
    dontShowAgain->setFont(KestrumFonts::system(11, QFont::Medium));
    dontShowAgain->setColor(KestrumTheme::worktreeTeal());
    dontShowAgain->setHelp(QStringLiteral("Hide this notice for future Codex sessions"));
    dontShowAgain->setFixedHeight(buttonHeight);
    auto* close = new PlainButton(this);
    close->setObjectName(QStringLiteral("codexNoticeClose"));
    close->setSymbol(Symbol::close, 10);
    close->setColor(KestrumTheme::mutedSteel());
    close->setHelp(QStringLiteral("Hide this notice for now"));
    close->setFixedSize(closeSide, closeSide);
    buttons->addWidget(dontShowAgain);
    buttons->addWidget(close);
    row->addLayout(buttons);
    // Top alignment keeps the buttons level with the heading rather than centred against tall
    // wrapped text.
    row->setAlignment(buttons, Qt::AlignTop);
    // The pointers are kept only for the dontShowAgainButton and closeButton accessors.
    m_dontShowAgain = dontShowAgain;
    m_close = close;

    // Each callback is moved into its lambda and called on every click.
    connect(dontShowAgain, &QAbstractButton::clicked, this,
            [dismissPermanently = std::move(dismissPermanently)] { dismissPermanently(); });
    connect(close, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
}

void CodexHookTrustNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrumTheme::elevatedBackground());
    // The separator between notice and terminal.
    painter.fillRect(QRect(0, height() - 1, width(), 1), KestrumTheme::border());
}

} // namespace kestrum

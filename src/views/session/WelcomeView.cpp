/*
 * Builds the welcome pane as one centred column: the mark tile, the headline, the explanation and
 * the choose-repository button, held between two equal stretches. A press on the button asks the
 * state to choose a repository on a later turn of the event loop. setAdding disables and relabels
 * that same button while a chosen folder is being added.
 */
#include "views/session/WelcomeView.h"

#include "state/AppState.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumMarkTile.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/session/CentredParagraph.h"

#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int spacing = 18;
constexpr int padding = 40;
constexpr int tileSide = 112;
constexpr int explanationWidth = 460;

} // namespace

const QString WelcomeView::headline = QStringLiteral("Operate coding workspaces");
const QString WelcomeView::explanation =
    QStringLiteral("Register repositories, select a workspace, and run Claude Code or regular terminal "
                   "sessions with git context beside them.");

WelcomeView::WelcomeView(AppState& state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeView"));
    auto* tile = new KestrumMarkTile(24, 24, this);
    tile->setFixedSize(tileSide, tileSide);
    auto* title =
        new PlainLabel(headline, KestrumFonts::system(24, QFont::Bold), KestrumTheme::warmPaper(), this);
    auto* body = new PlainLabel(explanation, KestrumFonts::system(13), KestrumTheme::mutedSteel(), this);
    auto* choose = new ProminentButton(QStringLiteral("Choose Repository"), this);
    choose->setObjectName(QStringLiteral("chooseRepositoryButton"));
    choose->setTint(KestrumTheme::signalOrange());
    choose->setLarge(true);
    m_choose = choose;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // The equal stretches above and below share the spare height, so the group stays in the
    // vertical middle at any window height.
    column->addStretch(1);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addLayout(centredParagraph(title));
    column->addLayout(centredParagraph(body, explanationWidth));
    column->addWidget(choose, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The folder chooser runs a nested event loop: called from the button's handler, a refresh pass
    // inside it could delete this view under the handler. Queued, no handler is on the stack.
    connect(choose, &QAbstractButton::clicked, &state, [&state] {
        // The inner lambda captures only the state, not this view, so the queued call still runs
        // if the view has been destroyed before it arrives.
        QMetaObject::invokeMethod(
            &state, [&state] { state.chooseRepository(); }, Qt::QueuedConnection);
    });
}

void WelcomeView::setAdding(bool adding) {
    // Disabling keeps a second press from starting another add, and the ellipsis label says why
    // the button does not respond.
    m_choose->setEnabled(!adding);
    m_choose->setText(adding ? QStringLiteral("Adding Repository\u2026")
                             : QStringLiteral("Choose Repository"));
}

} // namespace kestrum

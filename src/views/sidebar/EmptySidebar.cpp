/*
 * Builds the sidebar's placeholder for when no repository is registered. A muted box symbol, a
 * title, a wrapped message and an orange Add Repository button are stacked in a centred column.
 * The button asks the state for a repository on the next event-loop turn. setAdding switches the
 * button between its waiting and ready label.
 */
#include "views/sidebar/EmptySidebar.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/kit/SymbolImage.h"
#include "views/sidebar/RepositoryChooser.h"

#include <QVBoxLayout>

namespace kestrum {

EmptySidebar::EmptySidebar(AppState& state, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto* symbol = new SymbolImage(Symbol::shippingBox, 26, QSize(30, 30), this);
    symbol->setColor(KestrumTheme::mutedSteel());
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new PlainLabel(QStringLiteral("No repositories yet"), this);
    title->setFont(KestrumFonts::system(13, QFont::Medium));
    title->setObjectName(QStringLiteral("emptySidebarTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    auto* message = new PlainLabel(
        QStringLiteral(
            "Add a local Git repository to start running sessions and tracking workspace changes."),
        KestrumFonts::system(11), KestrumTheme::mutedSteel(), this);
    message->setObjectName(QStringLiteral("emptySidebarMessage"));
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    column->addWidget(message);

    m_add = new ProminentButton(QStringLiteral("Add Repository"), this);
    m_add->setObjectName(QStringLiteral("emptySidebarAdd"));
    m_add->setTint(KestrumTheme::signalOrange());
    column->addWidget(m_add, 0, Qt::AlignHCenter);
    // The lambda captures the state by reference, so the state must outlive this widget; the
    // chooser is deferred so this click handler returns before the folder dialog runs its own
    // loop.
    connect(m_add, &QAbstractButton::clicked, this, [&state] { chooseRepositoryLater(state); });
}

void EmptySidebar::setAdding(bool adding) {
    m_add->setEnabled(!adding);
    m_add->setText(adding ? QStringLiteral("Adding Repository\u2026") : QStringLiteral("Add Repository"));
}

} // namespace kestrum

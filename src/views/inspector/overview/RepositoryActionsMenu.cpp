/*
 * A "⋯" button whose menu is rebuilt from AppState every time it opens. It lists open-with
 * applications for the repository's root and, for observed repositories, hide and stop-observing
 * actions. setGroup only stores the root and role, and the menu reads them at the next opening, so
 * its list reflects the applications available at that moment. The two destructive actions are
 * passed on through hideChosen and stopObservingChosen.
 */
#include "views/inspector/overview/RepositoryActionsMenu.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/WorkspaceOpenApplicationButton.h"

#include <QMenu>
#include <QStyleOptionToolButton>

namespace kestrum {

RepositoryActionsMenu::RepositoryActionsMenu(AppState& state, QWidget* parent)
    : PlainButton(parent), m_state(state), m_menu(new QMenu(this)) {
    setSymbol(Symbol::ellipsisCircle, 12);
    setColor(KestrumTheme::mutedSteel());
    setHelp(QStringLiteral("Repository actions"));
    // InstantPopup opens the menu on press, with no separate arrow area to aim for.
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &RepositoryActionsMenu::rebuild);
}

void RepositoryActionsMenu::initStyleOption(QStyleOptionToolButton* option) const {
    PlainButton::initStyleOption(option);
    // The symbol is the whole label: no menu arrow beside it.
    option->features &= ~QStyleOptionToolButton::HasMenu;
}

void RepositoryActionsMenu::setGroup(const QUrl& root, ObservedRepositoryRole role) {
    m_root = root;
    m_role = role;
}

void RepositoryActionsMenu::rebuild() {
    // Clearing first drops the previous opening's entries, so repeated openings do not stack
    // duplicates.
    m_menu->clear();
    const QList<WorkspaceOpenApplication> applications = m_state.availableOpenApplications(m_root);
    // With no application to offer, a single disabled line tells the user to restore the folder.
    if (applications.isEmpty()) {
        m_menu->addAction(QStringLiteral("Restore this repository folder before opening it"))
            ->setEnabled(false);
    } else {
        QList<WorkspaceOpenApplication> known;
        QList<WorkspaceOpenApplication> others;
        // Known applications go first and the rest after, each group in its returned order, with a
        // separator only when both groups have entries.
        for (const WorkspaceOpenApplication& application : applications)
            (application.isKnown ? known : others).append(application);
        const auto add = [this](const WorkspaceOpenApplication& application) {
            // The root is captured by value, so a later setGroup does not redirect an entry
            // already built.
            const QUrl root = m_root;
            m_menu->addAction(new WorkspaceOpenApplicationButton(
                application, [this, root, application] { m_state.openDirectory(root, application); },
                m_menu));
        };
        for (const WorkspaceOpenApplication& application : known)
            add(application);
        if (!known.isEmpty() && !others.isEmpty())
            m_menu->addSeparator();
        for (const WorkspaceOpenApplication& application : others)
            add(application);
    }
    // Any role but observed stops here, with no hide or stop actions.
    if (m_role != ObservedRepositoryRole::observed)
        return;
    m_menu->addSeparator();
    QAction* hide = m_menu->addAction(SymbolIcons::icon(Symbol::eyeSlash, KestrumTheme::errorCoral()),
                                      QStringLiteral("Hide Repository"));
    KestrumStyle::setDestructive(*hide);
    connect(hide, &QAction::triggered, this, &RepositoryActionsMenu::hideChosen);
    QAction* stop = m_menu->addAction(SymbolIcons::icon(Symbol::minusCircle, KestrumTheme::errorCoral()),
                                      QStringLiteral("Stop Observing"));
    KestrumStyle::setDestructive(*stop);
    connect(stop, &QAction::triggered, this, &RepositoryActionsMenu::stopObservingChosen);
}

} // namespace kestrum

#pragma once

#include "models/DomainModels.h"
#include "views/kit/PlainButton.h"

#include <QUrl>

class QMenu;

namespace kestrum {

class AppState;

// The "ellipsis.circle" menu of a repository row: the applications that can open the repository's
// folder (known ones, a divider, the others) and, for an observed repository, hiding it or no
// longer observing it. Its items are made each time it opens, from the state at that moment.
class RepositoryActionsMenu : public PlainButton {
    Q_OBJECT
public:
    explicit RepositoryActionsMenu(AppState& state, QWidget* parent = nullptr);

    void setGroup(const QUrl& root, ObservedRepositoryRole role);
    QMenu& menu() const { return *m_menu; }
    // Makes the items anew; opening the menu does this first.
    void rebuild();

Q_SIGNALS:
    void hideChosen();
    void stopObservingChosen();

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override;

private:
    AppState& m_state;
    QMenu* m_menu;
    QUrl m_root;
    ObservedRepositoryRole m_role = ObservedRepositoryRole::primary;
};

} // namespace kestrum

/*
 * Builds one menu action for an application: its name with mnemonics stripped, an icon drawn in
 * the palette's text colour, and its bundle identifier as the action's data.
 */
#include "views/kit/WorkspaceOpenApplicationButton.h"

#include "views/kit/PlainText.h"
#include "views/kit/WorkspaceOpenApplicationIcon.h"

#include <QGuiApplication>
#include <QPalette>

namespace kestrum {

WorkspaceOpenApplicationButton::WorkspaceOpenApplicationButton(WorkspaceOpenApplication application,
                                                               std::function<void()> action, QObject* parent)
    : QAction(parent), m_application(std::move(application)) {
    setText(withoutMnemonics(m_application.displayName));
    setIcon(WorkspaceOpenApplicationIcon(m_application, m_application.systemImage, iconSize)
                .icon(QGuiApplication::palette().color(QPalette::WindowText)));
    setIconVisibleInMenu(true);
    setData(m_application.bundleIdentifier);
    // An empty action is skipped, so choosing the item then does nothing.
    connect(this, &QAction::triggered, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

} // namespace kestrum

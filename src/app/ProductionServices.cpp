/*
 * Assembles the services an AppState runs on: the state store, settings store and worktree
 * service, each rooted in its own applicationSupport location, plus a terminal configurator, a
 * workspace opener and a folder chooser that shows a modal directory dialog.
 */
#include "app/ProductionServices.h"

#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"
#include "services/git/GitWorktreeService.h"
#include "services/processes/TerminalSessionConfigurator.h"
#include "services/opening/WorkspaceOpener.h"

#include <QFileDialog>
#include <QPointer>

namespace kestrum {

AppState::Services makeProductionServices(QWidget* dialogParent)
{
    AppState::Services services;
    services.stateStore = std::make_unique<AppStateStore>(AppStateStore::applicationSupport());
    services.settingsStore = std::make_unique<AppSettingsStore>(AppSettingsStore::applicationSupport());
    services.worktreeService = std::make_unique<GitWorktreeService>(GitWorktreeService::applicationSupport());
    services.terminalSessionConfigurator = std::make_unique<TerminalSessionConfigurator>();
    services.workspaceOpener = std::make_unique<WorkspaceOpener>();
    // The parent is held through a QPointer, so if that widget is destroyed before a folder is
    // chosen, the dialog opens with no parent.
    services.chooseFolder = [parent = QPointer<QWidget>(dialogParent)]() -> std::optional<QUrl> {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add Repository"));
        // A rejected dialog or an empty selection yields no folder; otherwise only the first
        // selected folder is returned.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().first();
    };
    return services;
}

} // namespace kestrum

#include "app/ProductionServices.h"
#include "platform/DescriptorLimit.h"
#include "state/AppState.h"
#include "views/kit/KestrumTheme.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

int main(int argc, char* argv[]) {
    kestrum::raiseDescriptorLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrum"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrum.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.kestrum"));
    kestrum::KestrumTheme::apply();

    // The window's panes arrive with the application shell; until then an empty main window.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrum"));
    auto* label = new QLabel(QStringLiteral("Kestrum"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    QSize size(1440, 900);
    if (const QScreen* screen = window.screen())
        size = size.boundedTo(screen->availableGeometry().size());
    window.resize(size);

    kestrum::AppState state(kestrum::makeProductionServices(&window));
    window.show();
    // The start-up task: restore, then listen for the agents' hooks.
    QTimer::singleShot(0, &state, [&state] {
        state.restoreState();
        state.startHookServer();
    });
    const int status = app.exec();
    state.terminateActiveSessionsForAppExit();
    return status;
}

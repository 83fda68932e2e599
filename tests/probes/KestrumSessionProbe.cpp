// kestrum as its entry runs it, with one live terminal session started in the restored selection
// once the start-up task is done. Prints the session shell's process id on a line of its own as soon
// as the shell runs, so that a test can signal the process and follow the session's group.
#include "app/KestrumApp.h"
#include "terminal/KestrumTerminalView.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    kestrum::KestrumApp::prepareApplication();
    kestrum::KestrumApp kestrum;
    kestrum::AppState& state = kestrum.state();
    auto* poll = new QTimer(&kestrum);
    QObject::connect(poll, &QTimer::timeout, &kestrum, [&state, poll] {
        // The hook server starts after the restore.
        if (!state.hookServerPort())
            return;
        if (state.sessions().isEmpty())
            state.createSession(kestrum::SessionKind::terminal);
        if (state.sessions().isEmpty())
            return;
        const kestrum::KestrumTerminalView* view = state.sessions().first()->terminalView();
        if (!view->isProcessRunning())
            return;
        poll->stop();
        std::printf("%d\n", int(view->processId()));
        std::fflush(stdout);
    });
    poll->start(10);
    return kestrum.run();
}

// kestrum as its entry runs it, creating a task (named by the first argument, base "main", prefix
// "me") in the first restored repository once the start-up task is done, so that a test can signal
// the process while git makes the worktree. A second argument, in milliseconds, is the exit road's
// wait for that creation.
#include "app/KestrumApp.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    kestrum::KestrumApp::prepareApplication();
    kestrum::KestrumApp::Options options;
    if (argc > 2)
        options.taskOperationExitWait = std::chrono::milliseconds(QByteArray(argv[2]).toLongLong());
    kestrum::KestrumApp kestrum(options);
    kestrum::AppState& state = kestrum.state();
    const QString name = QApplication::arguments().value(1, QStringLiteral("probe"));
    auto* poll = new QTimer(&kestrum);
    QObject::connect(poll, &QTimer::timeout, &kestrum, [&state, poll, name] {
        // The hook server starts after the restore.
        if (!state.hookServerPort() || state.repositories().isEmpty())
            return;
        poll->stop();
        state.createTask(state.repositories().first().id, name, QStringLiteral("main"), QStringLiteral("me"));
    });
    poll->start(10);
    return kestrum.run();
}

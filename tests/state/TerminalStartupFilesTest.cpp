#include "support/SessionTestRig.h"

#include "platform/FileUrl.h"
#include "services/stores/AppSettingsStore.h"
#include "terminal/KestrumTerminalView.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace kestrum;

namespace {

QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

// A terminal session's shell reads the user's startup files once, as any terminal's shell does: a
// banner, an ssh-agent or a line appended to a file happens once per tab, the init script too.
TEST(TerminalSessionStartup, TheUsersStartupFilesRunOncePerSession) {
    struct Case {
        const char* shell;
        const char* startupFile;
        bool initScript;
    };
    const Case cases[] = {
        {"/bin/zsh", ".zshrc", false},
        {"/bin/zsh", ".zshrc", true},
        {"/bin/bash", ".bash_profile", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shell) + (c.initScript ? " with an init script" : ""));
        SessionTestRig rig(false);
        const QString home = rig.harness.sandbox().home();
        rig.harness.sandbox().setEnvironment("SHELL", QByteArray(c.shell));
        write(home + u'/' + QLatin1StringView(c.startupFile), "echo \"run $$\" >> \"$HOME/count\"\n");
        if (c.initScript) {
            AppSettingsDocument settings = AppSettingsDocument::defaultValue();
            settings.terminalInitScript = QStringLiteral("echo \"init $$\" >> \"$HOME/init-count\"");
            AppSettingsStore(fileUrl(rig.harness.applicationSupport() + u"/settings.yaml")).save(settings);
            rig.relaunch(false);
        }

        for (int session = 1; session <= 2; ++session) {
            SessionRuntime* terminal = rig.createSession(SessionKind::terminal);
            ASSERT_TRUE(terminal);
            ASSERT_TRUE(waitFor([&] { return linesOf(home + u"/count").size() >= session; }));
            // Typed once the startup files ran: the shell reads it only at its first prompt.
            const QString ready = home + QStringLiteral("/ready-%1").arg(session);
            const QByteArray command = "pwd > " + QFile::encodeName(ready) + '\n';
            terminal->terminalView()->send(command);
            ASSERT_TRUE(waitFor([&] { return !linesOf(ready).isEmpty(); }));

            const QStringList runs = linesOf(home + u"/count");
            EXPECT_EQ(runs.size(), session) << runs.join(u" | ").toStdString();
            EXPECT_EQ(runs.last(), u"run " + QString::number(terminal->terminalView()->processId()));
            EXPECT_EQ(linesOf(home + u"/init-count").size(), c.initScript ? session : 0);
            // And in the workspace's folder.
            EXPECT_EQ(linesOf(ready), QStringList{rig.repositoryPath()});
        }
    }
}

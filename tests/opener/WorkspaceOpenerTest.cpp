/*
 * Exercises the opener that lists applications for a folder and launches one on it, against
 * fixture desktops that CTest prepares. Each suite skips unless KESTRUM_OPENER_DESKTOP names its
 * fixture. Listing is checked for order, desktop file location and icons. Launching goes through
 * openAndWait, which counts completion calls and notes their thread. The fixture logger program
 * writes its working folder and arguments to the file that KESTRUM_OPENER_LOG names, and
 * waitForLog reads it back. Value equality and error text are checked without any desktop.
 */
#include "services/opening/WorkspaceOpener.h"
#include "platform/FileUrl.h"
#include "services/opening/WorkspaceOpenerError.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>
#include <string>
#include <vector>

using namespace kestrum;

namespace {

// The fixture desktops are set up by CTest (see tests/CMakeLists.txt); run by hand, the program
// would read the real desktop, so each suite checks which one it got.
bool onFixtureDesktop(const char* name)
{
    // An unset variable reads as empty, which matches no fixture, so every desktop suite skips.
    return qEnvironmentVariable("KESTRUM_OPENER_DESKTOP") == QLatin1String(name);
}

QString userApplications()
{
    // Ends in a slash so a desktop file id can be appended directly, as the location test does.
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/");
}

// One line per application, so that a failure shows the whole list.
std::vector<std::string> describe(const QList<WorkspaceOpenApplication>& applications)
{
    std::vector<std::string> lines;
    for (const WorkspaceOpenApplication& application : applications) {
        // "known" is added only for known destinations, so a failing list shows which entries were
        // taken as known.
        const QString line = application.bundleIdentifier + u" | " + application.displayName + u" | " +
                             application.systemImage + (application.isKnown ? u" | known" : u"");
        lines.push_back(line.toStdString());
    }
    return lines;
}

// Gives the first entry with that id, or nullopt when none is listed.
std::optional<WorkspaceOpenApplication> find(const QList<WorkspaceOpenApplication>& applications,
                                             const QString& bundleIdentifier)
{
    for (const WorkspaceOpenApplication& application : applications) {
        if (application.bundleIdentifier == bundleIdentifier)
            return application;
    }
    return std::nullopt;
}

struct OpenOutcome {
    int calls = 0;
    bool onGuiThread = false;
    std::optional<WorkspaceOpenFailure> failure;
};

// Opens and waits for the completion, then a little longer to catch a second call.
OpenOutcome openAndWait(WorkspaceOpener& opener, const QString& folder,
                        const WorkspaceOpenApplication& application)
{
    // The completion holds its own reference, so a late call after this function returns still
    // writes into live memory.
    auto outcome = std::make_shared<OpenOutcome>();
    opener.open(fileUrl(folder, true), application,
                [outcome](const std::optional<WorkspaceOpenFailure>& failure) {
                    ++outcome->calls;
                    outcome->onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                    outcome->failure = failure;
                });
    // A completion run inside open() would already have counted here, so this checks that it is
    // delivered later.
    EXPECT_EQ(outcome->calls, 0) << "the completion must not run before open returns";
    // qWaitFor keeps the event loop turning so a queued completion can arrive; after 5 s the test
    // fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 5000));
    // The extra 50 ms lets a second, wrong completion push calls to 2.
    QTest::qWait(50);
    return *outcome;
}

// What the fixture program log-arguments recorded: its working folder, then each argument.
QStringList waitForLog(const QString& path)
{
    QStringList lines;
    (void)QTest::qWaitFor(
        [&] {
            QFile log(path);
            // The child may not have written the file yet; keep polling until it can be opened.
            // After 5 s with no file, the list is empty.
            if (!log.open(QIODevice::ReadOnly))
                return false;
            lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
            return true;
        },
        5000);
    return lines;
}

class OpenerOnFullDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A desktop session's platform theme gives Qt the XDG icon folders and theme; the offscreen
        // platform gives none, so the tests name them the same way.
        QIcon::setThemeSearchPaths(QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory));
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }

    void SetUp() override
    {
        if (!onFixtureDesktop("full"))
            GTEST_SKIP() << "needs the fixture desktop that CTest sets up";
        ASSERT_TRUE(temporary.isValid());
        // canonicalPath resolves links in the temporary path, so it matches the working folder
        // that the child reports.
        root = QDir(temporary.path()).canonicalPath();
        logPath = root + QStringLiteral("/log");
        // Set in this process before any launch, so every child inherits it and writes to this
        // test's log.
        qputenv("KESTRUM_OPENER_LOG", QFile::encodeName(logPath));
        // The child starts where the test runs; a shell expanding the folder name would leave "x" here.
        previousFolder = QDir::currentPath();
        QDir::setCurrent(root);
    }

    void TearDown() override
    {
        // When SetUp skipped, previousFolder stays empty and the working folder is left alone.
        if (!previousFolder.isEmpty())
            QDir::setCurrent(previousFolder);
    }

    QString makeFolder(const QString& name)
    {
        const QString path = root + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    WorkspaceOpenApplication listed(const QString& bundleIdentifier)
    {
        const std::optional<WorkspaceOpenApplication> application =
            find(opener.applications(fileUrl(root, true)), bundleIdentifier);
        EXPECT_TRUE(application.has_value()) << bundleIdentifier.toStdString();
        return application.value_or(WorkspaceOpenApplication{});
    }

    QTemporaryDir temporary;
    QString root;
    QString logPath;
    QString previousFolder;
    WorkspaceOpener opener;
};

TEST_F(OpenerOnFullDesktop, ListsInstalledKnownDestinationsThenOtherApplicationsByName)
{
    // Left out: BBEdit, iTerm2 and Xcode (no Linux version), the first terminal candidate (its TryExec
    // program is missing), an entry the desktop hides and one shown only on another desktop.
    // "Twice" is installed in two data folders and associated twice; the twins keep the system's order.
    const std::vector<std::string> expected = {
        "kestrum-files.desktop | File Manager | folder | known",
        "xfce4-terminal.desktop | Terminal | terminal | known",
        "com.jetbrains.PyCharm-Community.desktop | PyCharm | shippingbox | known",
        "kestrum-app9.desktop | App 9 | app",
        "kestrum-app10.desktop | app 10 | app",
        "kestrum-logger.desktop | Argument Logger | app",
        "kestrum-nameless.desktop | kestrum-nameless | app",
        "kestrum-twice.desktop | Twice | app",
        "kestrum-twin-b.desktop | Twin | app",
        "kestrum-twin-a.desktop | Twin | app",
    };
    // Known destinations come first, then the rest by name. "App 9" before "app 10" shows that
    // case is ignored and numbers compare by value. An entry without a name shows its file id
    // without ".desktop".
    EXPECT_EQ(describe(opener.applications(fileUrl(root, true))), expected);
}

TEST_F(OpenerOnFullDesktop, LocationIsTheDesktopFileThatWins)
{
    const QList<WorkspaceOpenApplication> applications = opener.applications(fileUrl(root, true));
    for (const WorkspaceOpenApplication& application : applications) {
        // Every entry, twins included, must resolve to the copy in the user data folder.
        EXPECT_EQ(application.applicationUrl,
                  QUrl::fromLocalFile(userApplications() + application.bundleIdentifier))
            << application.bundleIdentifier.toStdString();
    }
}

TEST_F(OpenerOnFullDesktop, IconsFromThemeOrFileAndNoneWhenMissing)
{
    const QList<WorkspaceOpenApplication> applications = opener.applications(fileUrl(root, true));
    struct Case {
        const char* id;
        bool hasIcon;
    };
    const Case cases[] = {
        {"kestrum-files.desktop", true},  // theme name, found in a data folder's hicolor theme
        {"kestrum-logger.desktop", true}, // absolute file
        {"kestrum-app9.desktop", false},  // theme name that no theme has
        {"kestrum-app10.desktop", false}, // no Icon key
    };
    for (const Case& c : cases) {
        const std::optional<WorkspaceOpenApplication> application =
            find(applications, QString::fromUtf8(c.id));
        ASSERT_TRUE(application.has_value()) << c.id;
        EXPECT_EQ(!application->icon.isNull(), c.hasIcon) << c.id;
        if (c.hasIcon) {
            const QPixmap pixmap = application->icon.pixmap(workspaceOpenIconSize, workspaceOpenIconSize);
            // Whatever the source, the icon must yield a 16 by 16 logical-pixel pixmap at the
            // opener's icon size.
            EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(16, 16)) << c.id;
        }
    }
}

TEST_F(OpenerOnFullDesktop, FolderArrivesAsOneArgumentAndNothingElseRuns)
{
    // The name holds spaces, quotes, a command substitution and something like an option. Any
    // shell or word splitting on the way would create x or give the logger more than one argument.
    const QString folder = makeFolder(QStringLiteral("a b '$(touch x)' -rf"));
    // One entry takes files (%f), the other URIs (%U); GIO may hand either the path or the URI.
    for (const char* id : {"kestrum-logger.desktop", "kestrum-files.desktop"}) {
        SCOPED_TRACE(id);
        // Cleared each round so the second entry's check cannot pass on the first entry's log.
        QFile::remove(logPath);
        const OpenOutcome outcome = openAndWait(opener, folder, listed(QString::fromUtf8(id)));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onGuiThread);
        EXPECT_FALSE(outcome.failure.has_value())
            << outcome.failure.value_or(WorkspaceOpenFailure{}).message.toStdString();

        const QStringList log = waitForLog(logPath);
        // Exactly two lines: the working folder and a single argument.
        ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
        EXPECT_EQ(log[0].toStdString(), "cwd=" + root.toStdString());
        ASSERT_TRUE(log[1].startsWith(u"arg="));
        const QString argument = log[1].mid(4);
        // A file: URI is turned back into a local path, so both forms compare against the same
        // folder.
        const QString received =
            argument.startsWith(u"file:") ? QUrl::fromEncoded(argument.toUtf8()).toLocalFile() : argument;
        EXPECT_EQ(received.toStdString(), folder.toStdString()) << argument.toStdString();
        // x is looked for in the working folder the child started in and in the opened folder
        // itself.
        EXPECT_FALSE(QFile::exists(root + QStringLiteral("/x")));
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/x")));
    }
}

TEST_F(OpenerOnFullDesktop, TerminalStartsInTheFolderWithoutArguments)
{
    const QString folder = makeFolder(QStringLiteral("with space and 'quote'"));
    const OpenOutcome outcome = openAndWait(opener, folder, listed(QStringLiteral("xfce4-terminal.desktop")));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.failure.has_value())
        << outcome.failure.value_or(WorkspaceOpenFailure{}).message.toStdString();
    // The terminal gets the folder as its working folder and no argument, so its log has the cwd
    // line alone.
    EXPECT_EQ(waitForLog(logPath).join(u'\n').toStdString(), "cwd=" + folder.toStdString());
}

TEST_F(OpenerOnFullDesktop, FailureReachesTheCompletionOnTheGuiThread)
{
    const QString folder = makeFolder(QStringLiteral("project"));

    // An application listed while its program was there, uninstalled before the user picked it.
    const QString program = root + QStringLiteral("/bin/fixture-editor");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/bin")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUM_OPENER_BIN "/log-arguments"), program));
    const QString entry = root + QStringLiteral("/fixture-editor.desktop");
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::WriteOnly));
    entryFile.write("[Desktop Entry]\nType=Application\nName=Fixture Editor\nExec=\"" +
                    QFile::encodeName(program) + "\" %f\n");
    entryFile.close();
    WorkspaceOpenApplication uninstalled{QStringLiteral("fixture-editor.desktop"),
                                         QStringLiteral("Fixture Editor"),
                                         QStringLiteral("app"),
                                         QUrl::fromLocalFile(entry),
                                         QIcon(),
                                         false};
    ASSERT_TRUE(QFile::remove(program));

    WorkspaceOpenApplication removedEntry = listed(QStringLiteral("kestrum-logger.desktop"));
    // Only the location changes, to a file that never existed; the rest stays as listed.
    removedEntry.applicationUrl = QUrl::fromLocalFile(root + QStringLiteral("/gone/kestrum-logger.desktop"));
    WorkspaceOpenApplication removedTerminal = listed(QStringLiteral("xfce4-terminal.desktop"));
    // The terminal entry gets the same missing location, so its path must also fail through the
    // desktop file.
    removedTerminal.applicationUrl = removedEntry.applicationUrl;

    struct Case {
        const char* what;
        WorkspaceOpenApplication application;
    };
    const Case cases[] = {
        {"program removed after listing", uninstalled},
        {"desktop file removed after listing", removedEntry},
        {"terminal whose desktop file was removed", removedTerminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OpenOutcome outcome = openAndWait(opener, folder, c.application);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onGuiThread);
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_FALSE(outcome.failure->domain.isEmpty());
        EXPECT_FALSE(outcome.failure->description().isEmpty());
    }
    // No case may have started the logger, so its log must never have been written.
    EXPECT_FALSE(QFile::exists(logPath));
}

class OpenerOnBareDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onFixtureDesktop("bare"))
            GTEST_SKIP() << "needs the fixture desktop that CTest sets up";
    }
};

TEST_F(OpenerOnBareDesktop, FileManagerFallsBackToCandidatesWhenTheFolderHandlerIsNotOne)
{
    // The default folder handler is an editor; nemo comes before pcmanfm among the candidates even
    // though the system lists pcmanfm first, and pcmanfm, a candidate, is not listed among the others.
    WorkspaceOpener opener;
    const std::vector<std::string> expected = {
        "nemo.desktop | File Manager | folder | known",
        "kestrum-editor.desktop | Fixture Editor | app",
    };
    // The file manager entry found among the fallback candidates still gets the File Manager
    // title, the folder image and the known mark.
    EXPECT_EQ(describe(opener.applications(fileUrl(QDir::tempPath(), true))), expected);
}

TEST(WorkspaceOpenValues, EqualityIsIdentityAndErrorDescription)
{
    WorkspaceOpenApplication a{QStringLiteral("kestrum-app9.desktop"),
                               QStringLiteral("App 9"),
                               QStringLiteral("app"),
                               QUrl::fromLocalFile(QStringLiteral("/a/kestrum-app9.desktop")),
                               QIcon(),
                               false};
    WorkspaceOpenApplication renamed = a;
    renamed.displayName = QStringLiteral("Other");
    renamed.systemImage = QStringLiteral("folder");
    renamed.isKnown = true;
    WorkspaceOpenApplication moved = a;
    moved.applicationUrl = QUrl::fromLocalFile(QStringLiteral("/b/kestrum-app9.desktop"));
    // Equality ignores the display fields and the known flag; changing the desktop file location
    // breaks it.
    EXPECT_EQ(a, renamed);
    EXPECT_NE(a, moved);

    const auto error = WorkspaceOpenerError::applicationNotFound(QStringLiteral("PyCharm"));
    // The description names the application given to applicationNotFound, and errors compare by
    // that name.
    EXPECT_EQ(error.description().toStdString(), "PyCharm is not installed or could not be found.");
    EXPECT_EQ(error, WorkspaceOpenerError::applicationNotFound(QStringLiteral("PyCharm")));
    EXPECT_NE(error, WorkspaceOpenerError::applicationNotFound(QStringLiteral("File Manager")));
}

} // namespace

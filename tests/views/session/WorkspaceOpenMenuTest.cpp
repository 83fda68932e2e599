/*
 * Tests for WorkspaceOpenMenu, the split control that opens a workspace folder in a desktop
 * application. Its main button uses the remembered application, or else the first one offered, and
 * its menu lists every offered application. A fixture connects a WindowRefreshCoordinator's pass
 * signal to rebuild the menu's model from the selected workspace, as the header does. Tests set
 * FakeWorkspaceOpening's offered list, run a pass with redraw, then trigger items or click and
 * read back the opener's opened list. The tests cover choice memory, the divider between groups,
 * icons, the disabled states and how often one pass asks for applications.
 */
#include "views/session/WorkspaceOpenMenu.h"
#include "views/kit/WorkspaceOpenApplicationButton.h"
#include "views/kit/WorkspaceOpenApplicationIcon.h"

#include "views/kit/PlainText.h"
#include "views/window/WindowRefreshCoordinator.h"

#include "support/AppStateTestSupport.h"
#include "support/ViewTestSupport.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

// The bundle identifier is the name in lower case with spaces removed, plus ".desktop": "File
// Manager" becomes "filemanager.desktop", as one test expects. Known applications get the folder
// symbol and others the app symbol. withIcon adds a red 16×16 pixmap that the painting test looks
// for.
WorkspaceOpenApplication application(const QString& name, bool known, bool withIcon = false) {
    WorkspaceOpenApplication result;
    result.bundleIdentifier = name.toLower().remove(u' ') + u".desktop";
    result.displayName = name;
    result.systemImage = known ? QString(Symbol::folder) : QString(Symbol::app);
    result.applicationUrl = QUrl::fromLocalFile(u"/usr/share/applications/" + result.bundleIdentifier);
    result.isKnown = known;
    if (withIcon) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        result.icon = QIcon(pixmap);
    }
    return result;
}

// The open control of a registered repository's main checkout, brought up to date in every pass as
// the header does.
class OpenMenuFixture {
public:
    // harness is declared before m_repository, and members are initialised in declaration order,
    // so the harness exists before makeRepository is called on it.
    OpenMenuFixture() : m_repository(harness.makeRepository(QStringLiteral("repos/alpha"))) {
        harness.registerFolder(m_repository.path());
        workspace = harness.state().selectedWorkspace();
        refresh = std::make_unique<WindowRefreshCoordinator>(harness.state());
        menu = std::make_unique<WorkspaceOpenMenu>(*refresh);
        // Each pass counts itself and gives the menu a new model built from the current state.
        // Without this the menu would never see changes to the opener or the folder.
        QObject::connect(refresh.get(), &WindowRefresh::pass, [this] {
            ++passes;
            menu->setModel(WorkspaceOpenMenuModel::make(*refresh, *workspace));
        });
        menu->show();
    }

    FakeWorkspaceOpening& opener() { return *harness.opener; }
    // One pass over the state as it is now.
    void redraw() {
        // Comparing against the count taken before scheduling makes the wait end only after a pass
        // that started later has run. waitFor's result is not checked.
        const int before = passes;
        refresh->schedule();
        waitFor([&] { return passes > before; });
    }
    // The menu as it opens: item names in order, "-" for a divider.
    QStringList menuEntries() {
        // Emitting aboutToShow fills the menu as it would be filled on opening. The divider test
        // swaps the offered list without a pass, and the entries still follow it.
        Q_EMIT menu->menu().aboutToShow();
        QStringList entries;
        for (QAction* action : menu->menu().actions())
            entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return entries;
    }
    // Matches action text exactly, so an ampersand has to be given doubled. Returns nullptr when
    // no item has that text.
    QAction* menuItem(const QString& text) {
        Q_EMIT menu->menu().aboutToShow();
        for (QAction* action : menu->menu().actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    AppStateHarness harness;
    WorkspaceRuntime* workspace = nullptr;
    std::unique_ptr<WindowRefreshCoordinator> refresh;
    std::unique_ptr<WorkspaceOpenMenu> menu;
    int passes = 0;

private:
    TempGitRepository m_repository;
};

} // namespace

class WorkspaceOpenMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(WorkspaceOpenMenuTest, TheChoiceOpensTheFolderAndBecomesTheMainButtonsUntilItIsGone) {
    OpenMenuFixture fixture;
    FakeWorkspaceOpening& opener = fixture.opener();
    opener.offered = {application("File Manager", true), application("PyCharm", true, true),
                      application("Gedit", false)};
    fixture.redraw();
    WorkspaceOpenMenu& menu = *fixture.menu;
    // Nothing is remembered yet, so the main button takes the first offered application, File
    // Manager, whose symbol is the folder.
    EXPECT_EQ(menu.mainIcon().symbol(), QString(Symbol::folder)) << "nothing remembered: the first";
    EXPECT_TRUE(menu.mainButton().isEnabled());
    EXPECT_TRUE(menu.menuButton().isEnabled());
    EXPECT_EQ(menu.model().mainButtonHelp(), u"Open workspace in File Manager");
    EXPECT_EQ(menu.model().menuHelp(), u"Choose an app for this workspace");

    QAction* gedit = fixture.menuItem(QStringLiteral("Gedit"));
    ASSERT_TRUE(gedit);
    // Triggering opens the workspace folder with Gedit and stores Gedit's bundle identifier in the
    // app settings.
    gedit->trigger();
    const QUrl folder = fixture.workspace->record().path;
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.last(), std::pair(folder, QStringLiteral("gedit.desktop")));
    EXPECT_EQ(fixture.harness.state().appSettings().lastWorkspaceOpenApplicationBundleIdentifier,
              u"gedit.desktop");
    // The main button changes only on the next pass, once the model is rebuilt with the remembered
    // choice.
    fixture.redraw();
    EXPECT_EQ(menu.mainIcon().symbol(), QString(Symbol::app)) << "an application without icon: its symbol";
    EXPECT_EQ(menu.model().mainButtonHelp(), u"Open workspace in Gedit");
    menu.mainButton().click();
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened.last().second, u"gedit.desktop");

    fixture.menuItem(QStringLiteral("PyCharm"))->trigger();
    fixture.redraw();
    EXPECT_TRUE(menu.mainIcon().showsApplicationIcon()) << "its own icon";
    // The main button's icon is 17 px, one more than the menu items' 16.
    EXPECT_EQ(menu.mainIcon().size(), 17);

    // Removing index 1 drops PyCharm, the remembered application, so the next pass falls back to
    // the first offered one.
    opener.offered.removeAt(1);
    fixture.redraw();
    EXPECT_EQ(menu.model().mainButtonHelp(), u"Open workspace in File Manager")
        << "the remembered application is gone: the first again";
    menu.mainButton().click();
    EXPECT_EQ(opener.opened.last().second, u"filemanager.desktop");
    EXPECT_EQ(richTextOffenders(menu), QStringList());
}

TEST_F(WorkspaceOpenMenuTest, ADividerSeparatesKnownApplicationsFromOthersOnlyWhenBothAreThere) {
    struct Case {
        const char* name;
        QList<WorkspaceOpenApplication> offered;
        QStringList entries;
    };
    // The opener lists known destinations first; the menu keeps its order within each group.
    const QList<Case> cases{
        {"both",
         {application("File Manager", true), application("Terminal", true), application("Gedit", false)},
         {"File Manager", "Terminal", "-", "Gedit"}},
        {"known only",
         {application("File Manager", true), application("Terminal", true)},
         {"File Manager", "Terminal"}},
        {"others only", {application("Gedit", false), application("Kate", false)}, {"Gedit", "Kate"}},
        {"names as written", {application("R&D Tool", false)}, {"R&&D Tool"}},
    };
    // One fixture serves every case, since menuEntries reads the opener's current list each time
    // the menu opens.
    OpenMenuFixture fixture;
    fixture.redraw();
    for (const Case& c : cases) {
        fixture.opener().offered = c.offered;
        EXPECT_EQ(fixture.menuEntries(), c.entries) << c.name;
    }
}

TEST_F(WorkspaceOpenMenuTest, AMenuItemShowsTheApplicationsIconElseItsSymbol) {
    const WorkspaceOpenApplication withIcon = application("PyCharm", true, true);
    const WorkspaceOpenApplication without = application("Gedit", false);
    int chosen = 0;
    // The item runs its callback when triggered. It still has a non-null icon without an
    // application icon, because the symbol is drawn instead.
    WorkspaceOpenApplicationButton item(without, [&] { ++chosen; });
    item.trigger();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(item.application().bundleIdentifier, u"gedit.desktop");
    EXPECT_FALSE(item.icon().isNull());

    // When an application icon is shown, no symbol is reported.
    const WorkspaceOpenApplicationIcon own(withIcon, withIcon.systemImage, 16);
    EXPECT_TRUE(own.showsApplicationIcon());
    EXPECT_EQ(own.symbol(), QString());
    const WorkspaceOpenApplicationIcon symbol(without, without.systemImage, 16);
    EXPECT_EQ(symbol.symbol(), QString(Symbol::app));
    // With no application at all, the given symbol is used.
    const WorkspaceOpenApplicationIcon fallback(std::nullopt, Symbol::hammer, 17);
    EXPECT_EQ(fallback.symbol(), QString(Symbol::hammer));

    // The icon is drawn scaled into the square, centred in its frame.
    QImage image(34, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        WorkspaceOpenApplicationIcon(withIcon, withIcon.systemImage, 17)
            .paint(painter, image.rect(), Qt::white);
    }
    EXPECT_EQ(image.pixelColor(17, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 15).alpha(), 0);
}

TEST_F(WorkspaceOpenMenuTest, WithoutAFolderOrAnApplicationBothHalvesAreDisabledAndSayWhy) {
    OpenMenuFixture fixture;
    WorkspaceOpenMenu& menu = *fixture.menu;

    // With nothing offered, both halves are disabled, the main icon falls back to the hammer, and
    // both help texts ask the user to choose an app.
    fixture.opener().offered = {};
    fixture.redraw();
    EXPECT_EQ(menu.mainIcon().symbol(), QString(Symbol::hammer));
    EXPECT_FALSE(menu.mainButton().isEnabled());
    EXPECT_FALSE(menu.menuButton().isEnabled());
    EXPECT_EQ(menu.model().mainButtonHelp(), u"Choose an app for this workspace");
    EXPECT_EQ(menu.model().menuHelp(), u"Choose an app for this workspace");

    fixture.opener().offered = {application("File Manager", true)};
    // A missing folder takes precedence even with an application offered: the help asks for the
    // folder to be restored, and clicking opens nothing.
    ASSERT_TRUE(QDir(urlPath(fixture.workspace->record().path)).removeRecursively());
    fixture.redraw();
    EXPECT_EQ(menu.mainIcon().symbol(), QString(Symbol::hammer));
    EXPECT_FALSE(menu.mainButton().isEnabled());
    EXPECT_FALSE(menu.menuButton().isEnabled());
    EXPECT_EQ(menu.model().mainButtonHelp(), u"Restore the workspace folder before opening it");
    EXPECT_EQ(menu.model().menuHelp(), u"Restore the workspace folder before opening it");
    EXPECT_EQ(menu.mainButton().toolTip(),
              plainToolTip(QStringLiteral("Restore the workspace folder before opening it")));
    menu.mainButton().click();
    EXPECT_TRUE(fixture.opener().opened.isEmpty());
}

TEST_F(WorkspaceOpenMenuTest, APassAsksTheDesktopOnceWhateverShowsTheFolder) {
    OpenMenuFixture fixture;
    fixture.opener().offered = {application("File Manager", true), application("Gedit", false)};
    // A second control of the same folder in the same pass.
    WorkspaceOpenMenu second(*fixture.refresh);
    // The second control rebuilds its model in the same passes as the fixture's menu.
    QObject::connect(fixture.refresh.get(), &WindowRefresh::pass, [&] {
        second.setModel(WorkspaceOpenMenuModel::make(*fixture.refresh, *fixture.workspace));
    });
    fixture.redraw();
    // The count is reset after the first pass so that only the three passes below are counted.
    fixture.opener().enumerations = 0;
    const int passes = fixture.passes;
    for (int i = 0; i < 3; ++i)
        fixture.redraw();
    EXPECT_EQ(fixture.passes - passes, 3);
    // Two controls over three passes still ask three times, so within a pass the enumeration is
    // shared and the preferred entry is picked from it.
    EXPECT_EQ(fixture.opener().enumerations, 3) << "one per pass, with the preferred entry picked from it";
}

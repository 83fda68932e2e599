/*
 * Drives the Overview's repositories card through InspectorFixture: each test observes
 * repositories in real temporary Git folders, may change those folders or their Git readings,
 * shows the Overview and runs a refresh pass, then reads the card's rows, hidden section, menus
 * and accessibility texts. Actions go through the card's own menu items and buttons, followed by
 * another pass so the rows reflect them. Persistence is checked by loading the harness's state
 * store, and opening applications goes through the harness's opener, whose offered list tests set
 * and whose opened list they read. Menu items are flattened to strings so a whole menu compares in
 * one expectation.
 */
#include "InspectorFixture.h"

#include "views/inspector/overview/BranchLine.h"
#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/CopyableInlineValue.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/HiddenObservedRepositoriesDisclosure.h"
#include "views/inspector/overview/PullRequestRow.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/SymbolGlyph.h"
#include "views/kit/WorkspaceOpenApplicationButton.h"

#include "platform/SymbolIcons.h"
#include "services/stores/AppStateStore.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>

using namespace kestrum;

namespace {

class ObservedRepositoriesCardTest : public InspectorFixture {
protected:
    // The menu's items as the user would see them on opening it: texts, "-" for a divider, and
    // "(disabled)" or "(destructive)" after an item so marked.
    static QStringList menuItems(RepositoryActionsMenu& menu) {
        // Rebuilding first makes the items match the currently offered applications and the
        // repository's state, as opening the menu would; tests change the offered list between
        // calls.
        menu.rebuild();
        QStringList items;
        for (const QAction* action : menu.menu().actions()) {
            if (action->isSeparator()) {
                items.append(QStringLiteral("-"));
                continue;
            }
            QString text = action->text();
            if (!action->isEnabled())
                text += QStringLiteral(" (disabled)");
            if (KestrumStyle::isDestructive(*action))
                text += QStringLiteral(" (destructive)");
            items.append(text);
        }
        return items;
    }

    // Finds an item by its exact text after a rebuild, or null when none matches; tests that
    // trigger the result directly count on the item being there.
    static QAction* menuItem(RepositoryActionsMenu& menu, const QString& text) {
        menu.rebuild();
        for (QAction* action : menu.menu().actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Builds an offered application: a known one gets the "folder" image and an unknown one "app",
    // and its URL is a path named by the id. Known and unknown ones end up in separate menu
    // groups, split by a divider.
    static WorkspaceOpenApplication application(const QString& id, const QString& name, bool known) {
        WorkspaceOpenApplication result;
        result.bundleIdentifier = id;
        result.displayName = name;
        result.systemImage = known ? QStringLiteral("folder") : QStringLiteral("app");
        result.applicationUrl = QUrl::fromLocalFile(u"/usr/share/applications/" + id);
        result.isKnown = known;
        return result;
    }

    // Counts rows that draw a hairline below; with n visible rows and no hidden section the count
    // is n − 1.
    int separatorsShown() {
        int count = 0;
        for (const ObservedRepositoryRow* row : card().rows())
            count += row->hasSeparatorBelow() ? 1 : 0;
        return count;
    }
};

} // namespace

TEST_F(ObservedRepositoriesCardTest, AWorkspaceAloneShowsOnePrimaryRow) {
    showOverview();
    // With nothing observed, the card has one row, the workspace's own repository, named after its
    // folder.
    ASSERT_EQ(rowNames(), QStringList{"main"});
    ObservedRepositoryRow& primary = *card().rows().first();
    EXPECT_EQ(primary.badgeText(), QStringLiteral("Primary"));
    EXPECT_EQ(primary.roleSymbol().name(), Symbol::scope);
    // The primary row uses the orange scope symbol; observed rows use the teal shipping box.
    EXPECT_EQ(primary.roleSymbol().color(), KestrumTheme::signalOrange());
    EXPECT_FALSE(primary.hasSeparatorBelow());
    EXPECT_FALSE(card().hiddenDisclosure());
    // A plain repository is no worktree, and a fresh one has no changes, so the worktree line is
    // hidden, the count reads a muted "0 changed" and View changes stays hidden.
    EXPECT_TRUE(primary.worktreeLine().isHidden());
    EXPECT_EQ(primary.branchLine().shownValue(), QStringLiteral("main"));
    EXPECT_EQ(primary.changedLabel().text(), QStringLiteral("0 changed"));
    EXPECT_EQ(primary.changedLabel().palette().color(QPalette::WindowText), KestrumTheme::mutedSteel());
    EXPECT_TRUE(primary.viewChangesButton().isHidden());
    EXPECT_TRUE(primary.errorLine().isHidden());
    EXPECT_TRUE(primary.pullRequestRow().isHidden()) << "no pull request for the branch";
    // The folder shows shortened and copies whole.
    EXPECT_EQ(primary.folderLine().copiedValue(), mainPath);
    // The shown folder keeps the last folder name after an elided middle, while the copied value
    // is the whole path.
    EXPECT_TRUE(primary.folderLine().shownValue().endsWith(u"/.../main"))
        << primary.folderLine().shownValue().toStdString();
    QTest::mouseClick(&primary.folderLine().copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), mainPath);

    // Applications only: no hide or stop items for the workspace's own repository.
    harness.opener->offered = {
        application(QStringLiteral("files.desktop"), QStringLiteral("File Manager"), true),
        application(QStringLiteral("editor.desktop"), QStringLiteral("Editor & Co"), false)};
    // The ampersand in "Editor & Co" comes out doubled, since Qt action text treats a single & as
    // a shortcut marker; the unknown application follows the known one after a divider.
    EXPECT_EQ(menuItems(primary.actionsMenu()), (QStringList{"File Manager", "-", "Editor && Co"}));
    harness.opener->offered.removeLast();
    // With only a known application there is no second group, so no divider is added.
    EXPECT_EQ(menuItems(primary.actionsMenu()), QStringList{"File Manager"}) << "no divider without others";
    EXPECT_EQ(toolTipText(primary.actionsMenu()), QStringLiteral("Repository actions"));
    EXPECT_TRUE(viewtest::richTextOffenders(*overview).isEmpty());
}

TEST_F(ObservedRepositoriesCardTest, HidingShowingAndStoppingMoveRowsAtOnce) {
    for (const QString& name : {QStringLiteral("gamma"), QStringLiteral("Alpha"), QStringLiteral("beta")})
        ASSERT_TRUE(observe(name));
    showOverview();
    // Observed rows follow the primary, sorted by name without regard to case: added as gamma,
    // Alpha, beta, they show as Alpha, beta, gamma.
    ASSERT_EQ(rowNames(), (QStringList{"main", "Alpha", "beta", "gamma"}));
    // Four rows give three hairlines.
    EXPECT_EQ(separatorsShown(), 3) << "between rows, none after the last";
    EXPECT_FALSE(row(QStringLiteral("gamma"))->hasSeparatorBelow());
    // Observed rows carry the "Observed" badge and the teal shipping-box symbol.
    EXPECT_EQ(row(QStringLiteral("beta"))->badgeText(), QStringLiteral("Observed"));
    EXPECT_EQ(row(QStringLiteral("beta"))->roleSymbol().name(), Symbol::shippingBox);
    EXPECT_EQ(row(QStringLiteral("beta"))->roleSymbol().color(), KestrumTheme::worktreeTeal());

    // Hide beta from its menu: its row goes, the collapsed "Hidden" section lists it.
    QAction* hide = menuItem(row(QStringLiteral("beta"))->actionsMenu(), QStringLiteral("Hide Repository"));
    ASSERT_TRUE(hide);
    // The item is triggered directly, so no menu is opened; the pass then rebuilds the rows.
    hide->trigger();
    pass();
    EXPECT_EQ(rowNames(), (QStringList{"main", "Alpha", "gamma"}));
    EXPECT_EQ(separatorsShown(), 3) << "the last row is followed by the hidden section's hairline";
    HiddenObservedRepositoriesDisclosure* hidden = card().hiddenDisclosure();
    ASSERT_TRUE(hidden);
    // The hidden section starts collapsed and its count reads "1".
    EXPECT_EQ(hidden->countText(), QStringLiteral("1"));
    EXPECT_FALSE(hidden->disclosure().isExpanded());
    // Clicking the header is what expands it; the lines can then be read.
    QTest::mouseClick(&hidden->disclosure().header(), Qt::LeftButton);
    ASSERT_TRUE(hidden->disclosure().isExpanded());
    ASSERT_EQ(hidden->lines().size(), 1);
    EXPECT_EQ(hidden->lines().first()->name(), QStringLiteral("beta"));
    EXPECT_EQ(toolTipText(hidden->lines().first()->showButton()), QStringLiteral("Show repository"));
    // The hide is saved at once: reading the store back finds exactly one hidden record.
    const std::optional<AppStateDocument> saved = harness.stateStore->load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::count_if(saved->observedRepositories.cbegin(), saved->observedRepositories.cend(),
                            [](const ObservedRepositoryRecord& r) { return r.isHidden; }),
              1);

    // Show it again: back in its sorted place, the hidden section gone.
    QTest::mouseClick(&hidden->lines().first()->showButton(), Qt::LeftButton);
    pass();
    EXPECT_EQ(rowNames(), (QStringList{"main", "Alpha", "beta", "gamma"}));
    // With nothing hidden the section is removed, and the last row again draws no hairline.
    EXPECT_FALSE(card().hiddenDisclosure());
    EXPECT_FALSE(row(QStringLiteral("gamma"))->hasSeparatorBelow());

    // Hidden again, the section comes back collapsed.
    menuItem(row(QStringLiteral("beta"))->actionsMenu(), QStringLiteral("Hide Repository"))->trigger();
    pass();
    ASSERT_TRUE(card().hiddenDisclosure());
    EXPECT_FALSE(card().hiddenDisclosure()->disclosure().isExpanded());

    // Stop observing gamma: gone from the card and from state.json.
    menuItem(row(QStringLiteral("gamma"))->actionsMenu(), QStringLiteral("Stop Observing"))->trigger();
    pass();
    EXPECT_EQ(rowNames(), (QStringList{"main", "Alpha"}));
    // Stopping gamma leaves the hidden beta in the hidden section.
    EXPECT_EQ(card().hiddenDisclosure()->lines().size(), 1);
    const std::optional<AppStateDocument> after = harness.stateStore->load();
    ASSERT_TRUE(after);
    // Records are compared by the folder name of their root: gamma is gone from the saved file and
    // the hidden beta remains.
    QStringList roots;
    for (const ObservedRepositoryRecord& record : after->observedRepositories)
        roots.append(QFileInfo(urlPath(record.root)).fileName());
    EXPECT_EQ(roots, (QStringList{"Alpha", "beta"}));
}

TEST_F(ObservedRepositoriesCardTest, HiddenRepositoriesListInDiscoveryOrderAndActionsFindGoneOnesHarmless) {
    ObservedRepositoryRuntime* zeta = observe(QStringLiteral("zeta"));
    ObservedRepositoryRuntime* alpha = observe(QStringLiteral("alpha"));
    ObservedRepositoryRuntime* visible = observe(QStringLiteral("visible"));
    // zeta is observed and hidden before alpha; the hidden list keeps that order instead of
    // sorting by name.
    state().hideObservedRepository(*zeta);
    state().hideObservedRepository(*alpha);
    showOverview();
    EXPECT_EQ(rowNames(), (QStringList{"main", "visible"}));
    HiddenObservedRepositoriesDisclosure* hidden = card().hiddenDisclosure();
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->countText(), QStringLiteral("2"));
    // A screen reader hears the count with the word.
    const auto spokenHeader = [&] {
        return QAccessible::queryAccessibleInterface(&card().hiddenDisclosure()->disclosure().header())
            ->text(QAccessible::Name);
    };
    // The header's accessible name joins the word and the count, here "Hidden, 2".
    EXPECT_EQ(spokenHeader(), u"Hidden, 2"_qs);
    // The label's texts keep their muted colour inside the clickable header.
    for (const PlainLabel* text : hidden->disclosure().header().findChildren<PlainLabel*>())
        EXPECT_EQ(text->palette().color(text->foregroundRole()), KestrumTheme::mutedSteel())
            << text->text().toStdString();
    hidden->disclosure().setExpanded(true);
    QStringList names;
    for (const auto* line : hidden->lines())
        names.append(line->name());
    // Unsorted, zeta before alpha, the order they were observed in.
    EXPECT_EQ(names, (QStringList{"zeta", "alpha"}));

    // The runtimes go before the next pass: the rows' and lines' buttons find nothing and do nothing.
    ObservedRepositoryRow* visibleRow = row(QStringLiteral("visible"));
    HiddenObservedRepositoriesDisclosure::Line* zetaLine = hidden->lines().first();
    state().stopObservingRepository(*visible);
    state().stopObservingRepository(*zeta);
    // Flushing deferred deletes lets objects scheduled for deletion by stopping be destroyed
    // before the stale buttons are used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The save count taken here lets the test show that the stale hide, stop and show requests
    // write nothing.
    const int saves = harness.stateStore->saves;
    Q_EMIT visibleRow->hideRequested();
    Q_EMIT visibleRow->stopObservingRequested();
    QTest::mouseClick(&zetaLine->showButton(), Qt::LeftButton);
    EXPECT_EQ(harness.stateStore->saves, saves);
    // The next pass drops the row and line whose repositories are gone: only main stays visible
    // and only alpha stays hidden.
    pass();
    EXPECT_EQ(rowNames(), QStringList{"main"});
    EXPECT_EQ(card().hiddenDisclosure()->countText(), QStringLiteral("1"));
    // The spoken header follows the new count.
    EXPECT_EQ(spokenHeader(), u"Hidden, 1"_qs);
}

TEST_F(ObservedRepositoriesCardTest, MenuOpensTheRepositoryRootAndOffersRestoringAGoneFolder) {
    ObservedRepositoryRuntime* tool = observe(QStringLiteral("tool"));
    ObservedRepositoryRuntime* gone = observe(QStringLiteral("gone"));
    harness.opener->offered = {
        application(QStringLiteral("files.desktop"), QStringLiteral("File Manager"), true),
        application(QStringLiteral("terminal.desktop"), QStringLiteral("Terminal"), true),
        application(QStringLiteral("editor.desktop"), QStringLiteral("Editor"), false)};
    // Deleting gone's folder before showing leaves its menu with no applications, only a disabled
    // hint to restore the folder, then the two destructive items.
    QDir(urlPath(gone->record().root)).removeRecursively();
    showOverview();

    EXPECT_EQ(menuItems(row(QStringLiteral("gone"))->actionsMenu()),
              (QStringList{"Restore this repository folder before opening it (disabled)", "-",
                           "Hide Repository (destructive)", "Stop Observing (destructive)"}));
    RepositoryActionsMenu& menu = row(QStringLiteral("tool"))->actionsMenu();
    // For a folder that exists: known applications, a divider, unknown ones, a divider, then Hide
    // and Stop, both marked destructive.
    EXPECT_EQ(menuItems(menu),
              (QStringList{"File Manager", "Terminal", "-", "Editor", "-", "Hide Repository (destructive)",
                           "Stop Observing (destructive)"}));

    // The header's application items, icons included.
    for (const QAction* action : menu.menu().actions()) {
        if (const auto* item = qobject_cast<const WorkspaceOpenApplicationButton*>(action)) {
            EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
            EXPECT_EQ(item->application().displayName, item->text());
        }
    }
    // Three offered applications give three such items.
    EXPECT_EQ(menu.menu().findChildren<WorkspaceOpenApplicationButton*>().size(), 3);

    // Opening also remembers the chosen application in app settings and saves the settings exactly
    // once.
    const int settingsSaves = harness.settingsStore->saves;
    menuItem(menu, QStringLiteral("Editor"))->trigger();
    ASSERT_EQ(harness.opener->opened.size(), 1);
    EXPECT_EQ(urlPath(harness.opener->opened.first().first), urlPath(tool->record().root))
        << "the repository's folder, not the workspace's";
    // The opener receives the application's id as given, here "editor.desktop".
    EXPECT_EQ(harness.opener->opened.first().second, QStringLiteral("editor.desktop"));
    EXPECT_EQ(state().appSettings().lastWorkspaceOpenApplicationBundleIdentifier,
              QStringLiteral("editor.desktop"));
    EXPECT_EQ(harness.settingsStore->saves, settingsSaves + 1);
}

TEST_F(ObservedRepositoriesCardTest, BranchLineCountsChangesAndLeadsToThemAndErrorsShowBelow) {
    ObservedRepositoryRuntime* dirty = observe(QStringLiteral("dirty"));
    ObservedRepositoryRuntime* broken = observe(QStringLiteral("broken"));
    // unread is observed but never read, so it has no Git snapshot at all.
    ASSERT_TRUE(observe(QStringLiteral("unread")));
    // Writing README.md gives one changed file, and read() takes a snapshot at once instead of
    // waiting for monitoring.
    TempGitRepository::at(urlPath(dirty->record().root)).writeFile(QStringLiteral("README.md"), "changed\n");
    read(*dirty);
    // Removing .git makes the next reading fail, so broken gets a snapshot with an error.
    QDir(urlPath(broken->record().root) + QStringLiteral("/.git")).removeRecursively();
    read(*broken);
    ASSERT_TRUE(broken->git().error);
    // A folder that is a worktree of another repository names that repository and its worktree.
    const QString worktreePath = harness.sandbox().path(QStringLiteral("observed/feature-x"));
    // Adds a linked worktree of dirty's repository on a new branch "feature" in folder feature-x,
    // then observes that folder as a repository of its own.
    TempGitRepository::at(urlPath(dirty->record().root))
        .git({"worktree", "add", "-q", "-b", "feature", worktreePath});
    ObservedRepositoryRuntime* worktree =
        workspace->addObservedRepository(fileUrl(worktreePath, true), QDateTime::currentDateTimeUtc());
    read(*worktree);
    showOverview();
    // The spy records each request the overview makes to show a repository in Changes.
    QSignalSpy shown(overview.get(), &OverviewColumn::showChangesRequested);

    ObservedRepositoryRow& dirtyRow = *row(QStringLiteral("dirty"));
    EXPECT_EQ(dirtyRow.changedLabel().text(), QStringLiteral("1 changed"));
    // Changes turn the count amber; the clean primary's count was muted steel.
    EXPECT_EQ(dirtyRow.changedLabel().palette().color(QPalette::WindowText), KestrumTheme::waitingAmber());
    EXPECT_FALSE(dirtyRow.viewChangesButton().isHidden());
    EXPECT_EQ(toolTipText(dirtyRow.viewChangesButton()), QStringLiteral("Show this repository in Changes"));
    QTest::mouseClick(&dirtyRow.viewChangesButton(), Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1);
    // The request carries "observed-" followed by the repository's path as its id.
    EXPECT_EQ(shown.first().first().toString(), u"observed-" + urlPath(dirty->record().root));

    ObservedRepositoryRow& brokenRow = *row(QStringLiteral("broken"));
    EXPECT_EQ(brokenRow.changedLabel().text(), QStringLiteral("0 changed"));
    EXPECT_FALSE(brokenRow.viewChangesButton().isHidden()) << "a failed reading leads to Changes too";
    EXPECT_FALSE(brokenRow.errorLine().isHidden());
    EXPECT_EQ(brokenRow.errorLine().text(), *broken->git().error);
    // The error text can be selected with the mouse, so it can be copied out.
    EXPECT_TRUE(brokenRow.errorLine().textInteractionFlags() & Qt::TextSelectableByMouse);
    // With no branch known the row shows an em dash.
    EXPECT_EQ(brokenRow.branchLine().shownValue(), QStringLiteral("\u2014"));
    QTest::mouseClick(&brokenRow.branchLine().copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\u2014")) << "the dash is what is copied";

    // An unread repository shows the dash too, but unlike a failed one it gets no View changes
    // button.
    EXPECT_EQ(row(QStringLiteral("unread"))->branchLine().shownValue(), QStringLiteral("\u2014"));
    EXPECT_TRUE(row(QStringLiteral("unread"))->viewChangesButton().isHidden());
    // dirty is the main checkout of its repository, not a worktree, so its worktree line stays
    // hidden.
    EXPECT_TRUE(row(QStringLiteral("dirty"))->worktreeLine().isHidden());

    // The worktree row is found by its observed id, because its display name is the repository's
    // name rather than the folder's.
    const auto worktreeRowFor = [&]() -> ObservedRepositoryRow* {
        for (ObservedRepositoryRow* candidate : card().rows()) {
            if (candidate->group().observedRepositoryId == worktree->id())
                return candidate;
        }
        return nullptr;
    };
    ASSERT_TRUE(worktreeRowFor());
    EXPECT_FALSE(worktreeRowFor()->worktreeLine().isHidden());
    // The worktree line shows the worktree's folder name.
    EXPECT_EQ(worktreeRowFor()->worktreeLine().shownValue(), QStringLiteral("feature-x"));
    EXPECT_EQ(worktreeRowFor()->displayName(), worktree->git().repositoryName);

    // Each copy button is named for what it puts on the clipboard.
    ObservedRepositoryRow& worktreeRow = *worktreeRowFor();
    const struct {
        CopyableInlineValue& line;
        QString name;
        QString copied;
    } copies[] = {
        {worktreeRow.worktreeLine(), u"Copy Worktree Name"_qs, u"feature-x"_qs},
        {worktreeRow.branchLine(), u"Copy Branch"_qs, u"feature"_qs},
        {worktreeRow.folderLine(), u"Copy Path"_qs, urlPath(worktree->record().root)},
    };
    for (const auto& copy : copies) {
        EXPECT_EQ(copy.line.copyButton().accessibleName(), copy.name);
        // Clearing first makes a matching clipboard prove that this button wrote it.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(&copy.line.copyButton(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), copy.copied) << copy.name.toStdString();
    }
}

// In a narrowing card the branch is the last text of its line to give way: first "View changes" keeps
// its symbol only, then the count its number, and only then is the branch cut (in the middle). Each
// keeps its whole text for a screen reader and, cut, as help; nothing is cut through or overlaps. On
// the title line the badge gives way before the name is unreadable.
TEST_F(ObservedRepositoriesCardTest, InANarrowingCardTheBranchAndTheNameGiveWayLast) {
    ObservedRepositoryRuntime* design = observe(QStringLiteral("design-system"));
    const TempGitRepository repository = TempGitRepository::at(urlPath(design->record().root));
    // A long branch name plus one change give the branch line all three parts: the branch, "1
    // changed" and View changes with words.
    repository.git({"checkout", "-q", "-b", "feature/login-form"});
    repository.writeFile(QStringLiteral("README.md"), "changed\n");
    read(*design);
    showOverview();
    ObservedRepositoryRow& designRow = *row(QStringLiteral("design-system"));
    const BranchLine& line = designRow.branchRow();
    const PlainButton& viewChanges = designRow.viewChangesButton();
    ASSERT_FALSE(viewChanges.isHidden());
    ASSERT_EQ(designRow.branchLine().shownValue(), QStringLiteral("feature/login-form"));
    ASSERT_EQ(designRow.changedLabel().text(), QStringLiteral("1 changed"));
    ASSERT_EQ(viewChanges.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    ASSERT_TRUE(designRow.showsBadge());
    ASSERT_EQ(designRow.shownName(), QStringLiteral("design-system"));

    // Each width's state is stored as three digits: branch whole, count whole, View changes with
    // words.
    QSet<QString> seen;
    qsizetype nameWithBadge = designRow.shownName().size();
    bool badgeGone = false;
    // Narrows the overview in steps of 2 from its shown width (390, set by the fixture) down to
    // 150, letting layout settle at each step.
    for (int width = overview->width(); width >= 150; width -= 2) {
        overview->resize(width, overview->height());
        QCoreApplication::processEvents();
        SCOPED_TRACE(width);
        const bool branchWhole = designRow.branchLine().shownValue() == u"feature/login-form";
        const bool countWhole = designRow.changedLabel().text() == u"1 changed";
        const bool viewWords = viewChanges.toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
        // Together these two checks force the order: View changes loses its words first, then the
        // count is cut, then the branch.
        EXPECT_TRUE(countWhole || !viewWords) << "the count gave way before View changes";
        EXPECT_TRUE(branchWhole || !countWhole) << "the branch gave way before the count";
        seen.insert(QStringLiteral("%1%2%3").arg(branchWhole).arg(countWhole).arg(viewWords));
        const auto heard = [](const QWidget& widget) {
            return QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&widget))->text(QAccessible::Name);
        };
        EXPECT_EQ(heard(designRow.changedLabel()), QStringLiteral("1 changed"));
        // The count carries its whole text as a tooltip only while it is cut; whole, it has none.
        EXPECT_EQ(toolTipText(designRow.changedLabel()), countWhole ? QString() : u"1 changed"_qs);
        EXPECT_EQ(heard(viewChanges), QStringLiteral("View changes"));
        int right = 0;
        // Walks the three parts left to right: each starts at or after the previous one's right
        // edge and is no narrower than its minimum size hint, and the last ends inside the line.
        for (const QWidget* part : std::initializer_list<const QWidget*>{
                 &designRow.branchLine(), &designRow.changedLabel(), &viewChanges}) {
            EXPECT_GE(part->x(), right) << part->metaObject()->className() << " overlaps";
            EXPECT_GE(part->width(), part->minimumSizeHint().width()) << part->metaObject()->className();
            right = part->geometry().right() + 1;
        }
        EXPECT_LE(right, line.width());

        // While the badge shows, the name's shown length is noted; the first width without the
        // badge must show more of the name than the last one with it, and the badge must not
        // return.
        if (designRow.showsBadge()) {
            EXPECT_FALSE(badgeGone) << "the badge came back in a narrower card";
            nameWithBadge = designRow.shownName().size();
        } else if (!badgeGone) {
            badgeGone = true;
            EXPECT_GT(designRow.shownName().size(), nameWithBadge) << "the badge gave way for nothing";
        }
    }
    // All four stages appear: "111" all whole, "110" View changes as a symbol, "100" the count cut
    // too, "000" the branch cut as well.
    EXPECT_EQ(seen, (QSet<QString>{u"111"_qs, u"110"_qs, u"100"_qs, u"000"_qs}));
    EXPECT_TRUE(badgeGone);
}

TEST_F(ObservedRepositoriesCardTest, EveryRowsButtonsAreHeardWithinTheirRepository) {
    // Every row has the same buttons: a screen reader tells them apart by the group around them.
    ObservedRepositoryRuntime* hiddenOne = observe(QStringLiteral("hidden-one"));
    ASSERT_TRUE(observe(QStringLiteral("alpha")));
    state().hideObservedRepository(*hiddenOne);
    showOverview();
    ASSERT_TRUE(card().hiddenDisclosure());
    card().hiddenDisclosure()->disclosure().setExpanded(true);
    // Builds what a screen reader would say: the name of the nearest enclosing Grouping element,
    // then the button's own name, such as "alpha / Copy Branch".
    const auto heard = [](QWidget& button) -> QString {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(&button);
        QString group;
        for (QAccessibleInterface* above = control->parent(); above && group.isEmpty(); above = above->parent()) {
            if (above->role() == QAccessible::Grouping)
                group = above->text(QAccessible::Name);
        }
        return group + u" / " + control->text(QAccessible::Name);
    };
    QStringList buttons;
    for (ObservedRepositoryRow* row : card().rows()) {
        buttons.append(heard(row->actionsMenu()));
        buttons.append(heard(row->branchLine().copyButton()));
    }
    // Show buttons of hidden repositories are grouped under their own names too.
    for (auto* line : card().hiddenDisclosure()->lines())
        buttons.append(heard(line->showButton()));
    EXPECT_EQ(buttons, (QStringList{"main / Repository actions", "main / Copy Branch", "alpha / Repository actions",
                                    "alpha / Copy Branch", "hidden-one / Show repository"}));
}

TEST_F(ObservedRepositoriesCardTest, ThePullRequestLineSaysWhatGhAnswered) {
    // gh's real ways of answering, each after the one before: a failure replaces a shown pull request,
    // no pull request clears a failure, and a warning is never shown without its words.
    struct Case {
        const char* name;
        std::function<void(FakeGhCommand&)> gh;
        bool link;
        QString warning; // empty: none
    };
    // gh's JSON for an open pull request #7; its presence makes the row show a link.
    const QByteArray request =
        R"({"number":7,"title":"Add the login page","url":"https://github.com/o/r/pull/7",)"
        R"("state":"OPEN","isDraft":false,"changedFiles":2,"additions":5,"deletions":1})";
    const QString notLoggedIn = QStringLiteral(
        "To get started with GitHub CLI, please run:  gh auth login\n"
        "Alternatively, populate the GH_TOKEN environment variable with a GitHub API authentication token.");
    const QString notGitHub =
        QStringLiteral("none of the git remotes configured for this repository point to a known GitHub host. "
                       "To tell gh about a new GitHub host, please use `gh auth login`");
    // Only the first case gives a link; "no pull requests found" with exit 1 means no warning,
    // while exit 1 with nothing written gets a generic message.
    const std::vector<Case> cases = {
        {"a pull request", [&](FakeGhCommand& gh) { gh.answer(request); }, true, {}},
        {"not installed", [](FakeGhCommand& gh) { gh.remove(); }, false,
         QStringLiteral("GitHub CLI not found in login shell PATH.")},
        {"no pull request for the branch",
         [](FakeGhCommand& gh) { gh.answer({}, "no pull requests found for branch \"main\"\n", 1); },
         false,
         {}},
        {"not logged in", [&](FakeGhCommand& gh) { gh.answer({}, notLoggedIn.toUtf8() + '\n', 4); }, false,
         notLoggedIn},
        {"not a GitHub remote", [&](FakeGhCommand& gh) { gh.answer({}, notGitHub.toUtf8() + '\n', 1); },
         false, notGitHub},
        {"fails without a word", [](FakeGhCommand& gh) { gh.answer({}, {}, 1); }, false,
         QStringLiteral("Could not read pull request information.")},
    };
    // No reading of the monitoring's start may land in the middle.
    ASSERT_TRUE(waitFor([&] { return workspace->pullRequest().lastUpdated.has_value(); }, 20000));
    // Shown once; every case after this reaches the same overview through passes.
    showOverview();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets up the fake gh and asks for an immediate refresh; the wait then polls until the
        // workspace's reading matches this case.
        c.gh(harness.gh());
        state().refreshGitNow();
        // Each answer reads differently from the one before it.
        ASSERT_TRUE(waitFor(
            [&] {
                const PullRequestSnapshot& read = workspace->pullRequest();
                return read.number.has_value() == c.link && read.error.value_or(QString()) == c.warning;
            },
            20000))
            << workspace->pullRequest().error.value_or(u"(no error)"_qs).toStdString();
        // The reading has landed; a pass brings it to the row.
        pass();
        PullRequestRow& line = row(QStringLiteral("main"))->pullRequestRow();
        // The row shows when there is a link or a warning and hides when there is neither.
        EXPECT_EQ(line.isVisible(), c.link || !c.warning.isEmpty());
        EXPECT_EQ(line.link().isVisible(), c.link);
        EXPECT_EQ(line.warning().isVisible(), !c.warning.isEmpty());
        if (!c.warning.isEmpty()) {
            // The help wraps long lines; its words are the message's.
            EXPECT_EQ(toolTipText(line.warning()).simplified(), c.warning.simplified());
            // The accessible name holds the exact message, without the tooltip's wrapping.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(&line.warning())->text(QAccessible::Name),
                      c.warning);
        }
    }
}

TEST_F(ObservedRepositoriesCardTest, OutsideTextsStayPlain) {
    // A branch named with markup must be shown as literal text.
    TempGitRepository::at(mainPath).git({"checkout", "-q", "-b", "<b>bold</b>"});
    ObservedRepositoryRuntime* broken = observe(QStringLiteral("broken"));
    // Hand-built snapshots give the observed repository a Git error and a pull request error, both
    // containing markup.
    GitSnapshot failed = GitSnapshot::empty();
    failed.error = QStringLiteral("<img src=\"/etc/hosts\"> failed");
    broken->setGit(failed);
    PullRequestSnapshot pullRequest = PullRequestSnapshot::empty();
    pullRequest.error = QStringLiteral("<i>gh</i> failed");
    broken->setPullRequest(pullRequest);
    // Reading main directly puts the new branch into the workspace's snapshot without waiting for
    // monitoring.
    workspace->setGit(GitMonitor::readSnapshot(mainPath));
    ASSERT_EQ(workspace->git().branch, QStringLiteral("<b>bold</b>"));
    showOverview();
    EXPECT_EQ(row(QStringLiteral("main"))->branchLine().shownValue(), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(row(QStringLiteral("broken"))->errorLine().text(), *failed.error);
    EXPECT_TRUE(viewtest::richTextOffenders(*overview).isEmpty())
        << viewtest::richTextOffenders(*overview).join(u", ").toStdString();
}

TEST_F(ObservedRepositoriesCardTest, ARepositoryListedTwiceShowsOnce) {
    // As a hand-edited or older state file can have it: one record twice, and its root under a second id.
    const TempGitRepository twice = harness.makeRepository(QStringLiteral("observed/twice"));
    // This record is appended twice, then again under a new id with the same root; a hidden record
    // is also appended twice.
    ObservedRepositoryRecord record{QUuid::createUuid(), workspace->id(), fileUrl(twice.path(), true),
                                    QDateTime::currentDateTimeUtc(), false};
    workspace->appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(record));
    workspace->appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(record));
    ObservedRepositoryRecord sameRoot = record;
    sameRoot.id = QUuid::createUuid();
    workspace->appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(sameRoot));
    const TempGitRepository hidden = harness.makeRepository(QStringLiteral("observed/hidden"));
    ObservedRepositoryRecord hiddenRecord{QUuid::createUuid(), workspace->id(), fileUrl(hidden.path(), true),
                                          QDateTime::currentDateTimeUtc(), true};
    workspace->appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(hiddenRecord));
    workspace->appendObservedRepository(std::make_unique<ObservedRepositoryRuntime>(hiddenRecord));

    showOverview();
    // One visible row per root and one hidden line remain: duplicates by id and by root are both
    // shown once.
    EXPECT_EQ(rowNames(), (QStringList{"main", "twice"}));
    ASSERT_TRUE(card().hiddenDisclosure());
    EXPECT_EQ(card().hiddenDisclosure()->countText(), QStringLiteral("1"));
    EXPECT_EQ(card().hiddenDisclosure()->lines().size(), 1);
}

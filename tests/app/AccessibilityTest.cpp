/*
 * Reads the main window through Qt's accessibility interfaces, as a screen reader would, and
 * checks names, roles, states, label relations and the drawing of keyboard focus. BusyWindow fills
 * a SessionTestRig's state with sessions, a second repository, a task and observed changes, then
 * builds the window over that state and waits until every view the tests look up exists. Its
 * finders search the window's children by model or accessible name and give null when nothing
 * matches. walk visits the visible accessibility tree depth first, and isInteractive picks out
 * what a screen reader would let the user act on.
 */
#include "MainWindowFixture.h"
#include "ObservedChanges.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"

#include "terminal/KestrumTerminalView.h"
#include "views/inspector/InspectorView.h"
#include "views/inspector/SegmentedControl.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/OverviewColumn.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/kit/SessionStatus.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTab.h"
#include "views/session/SessionTabBar.h"
#include "views/sidebar/CreateTaskSheet.h"
#include "views/sidebar/RemoveRepositorySheet.h"
#include "views/sidebar/RemoveTaskConfirmation.h"
#include "views/sidebar/RepositoryHeader.h"
#include "views/sidebar/WorkspaceRow.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

using namespace kestrum;

namespace {

// A window with two repositories (the second with a task) and two terminal sessions, the second
// selected, its Overview showing the session's details and a repository the agents touched.
struct BusyWindow {
    SessionRuntime* first = nullptr;
    SessionRuntime* second = nullptr;
    TaskRecord task;
    // The temporary folder is both beta's main checkout and the task's folder. Declared before the
    // rig and the fixture, it is destroyed after them, so the folder exists as long as anything
    // shows it.
    QTemporaryDir folders;
    SessionTestRig rig;
    // Members are destroyed in reverse order, so the window goes first, before the rig whose state
    // and sessions it shows.
    std::unique_ptr<MainWindowFixture> fixture;

    BusyWindow() {
        first = rig.createSession(SessionKind::terminal);
        second = rig.createSession(SessionKind::terminal);
        AppState& state = rig.state();
        const RepositoryRecord beta = AppStateCoreTestAccess::addRepository(state, QStringLiteral("beta"));
        AppStateCoreTestAccess::addWorkspace(state, beta.mainWorkspaceId, beta.id,
                                             WorkspaceKind::mainCheckout(),
                                             QUrl::fromLocalFile(folders.path()));
        task = AppStateCoreTestAccess::addTask(state, beta, QUrl::fromLocalFile(folders.path()));
        // Selecting before the fixture is built means the window opens with the second session
        // shown and its Overview filled.
        state.selectSession(second->id());
        // Gives the Overview an observed repository, whose Copy Branch, Copy Worktree Name and
        // Copy Path buttons the tests look up.
        makeObservedChanges(rig);
        // Built last so that the window starts from the complete state rather than catching up
        // through refresh passes.
        fixture = std::make_unique<MainWindowFixture>(state);
        QApplication::setActiveWindow(&window());
        // Waits until everything the tests reach for exists: both tabs, the Overview with its
        // session details, three workspace rows and a visible Copy Branch button.
        EXPECT_TRUE(waitFor([&] {
            return tabBar().tab(first->id()) && tabBar().tab(second->id()) && overview() &&
                   overview()->sessionDetails() && rows().size() == 3 && copyButton(u"Copy Branch"_qs);
        }));
    }

    MainWindow& window() { return fixture->window; }
    SessionTabBar& tabBar() { return window().findChild<MainTerminalView*>()->tabBar(); }
    InspectorView& inspector() { return *window().findChild<InspectorView*>(); }
    OverviewColumn* overview() { return inspector().overviewView(); }
    QList<WorkspaceRow*> rows() { return window().findChildren<WorkspaceRow*>(); }
    // A linear search by the row model's workspace id. When there is no row it gives null, and the
    // table loop then reports the entry by its description.
    WorkspaceRow* row(const QUuid& workspaceId) {
        for (WorkspaceRow* row : rows()) {
            if (row->model().workspaceId == workspaceId)
                return row;
        }
        return nullptr;
    }
    // Only visible buttons count, so copies in hidden views do not match. Buttons are matched by
    // the same accessible name a screen reader would speak.
    CopyButton* copyButton(const QString& name) {
        for (CopyButton* button : window().findChildren<CopyButton*>()) {
            if (button->isVisible() && button->accessibleName() == name)
                return button;
        }
        return nullptr;
    }
    RepositoryHeader* header(const QString& name) {
        for (RepositoryHeader* header : window().findChildren<RepositoryHeader*>()) {
            if (header->model().name == name)
                return header;
        }
        return nullptr;
    }
};

// Gives class, object name and role in hex, for example "QPushButton addRepository role 0x2b" for
// a named button. Items with no object of their own show as "(item)".
QString describe(QAccessibleInterface& item) {
    const QObject* object = item.object();
    return QStringLiteral("%1 %2 role 0x%3")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("(item)"),
             object ? object->objectName() : QString(), QString::number(item.role(), 16));
}

// Everything in sight that takes the keyboard or can be acted on, under `root`.
void walk(QAccessibleInterface& root, const std::function<void(QAccessibleInterface&)>& visit,
          int depth = 0) {
    // A tree whose children lead back to an ancestor would recurse forever. The depth bound turns
    // that into a failure naming the item where it happened.
    ASSERT_LT(depth, 64) << "a cycle in the tree at " << describe(root).toStdString();
    for (int index = 0; index < root.childCount(); ++index) {
        QAccessibleInterface* child = root.child(index);
        // Invisible children are skipped along with their whole subtree, so hidden panes are
        // neither counted nor required to have names.
        if (!child || !child->isValid() || child->state().invisible)
            continue;
        // Each child must name the same parent that listed it; otherwise moving up from the child
        // would land somewhere else.
        EXPECT_EQ(child->parent(), &root) << describe(*child).toStdString();
        visit(*child);
        walk(*child, visit, depth + 1);
    }
}

// An item counts as interactive if it can take focus or offers any action other than setFocus. A
// label whose only action is setFocus does not count.
bool isInteractive(QAccessibleInterface& item) {
    if (item.state().focusable)
        return true;
    QAccessibleActionInterface* actions = item.actionInterface();
    if (!actions)
        return false;
    QStringList names = actions->actionNames();
    // Removed because many items offer setFocus without being controls.
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return !names.isEmpty();
}

} // namespace

// Read through the accessibility interfaces as a screen reader does: every control in sight has a
// name and a plain description, and the painted controls say what they are and their state.
TEST(Accessibility, EveryControlOfTheWindowHasANameAndThePaintedOnesTheirRolesAndStates) {
    BusyWindow busy;
    // The shown terminal's find bar open, in sight with the rest.
    busy.second->terminalView()->showFindBar();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&busy.window());
    ASSERT_TRUE(root);
    QStringList unnamed;
    QStringList marked;
    int interactive = 0;
    walk(*root, [&](QAccessibleInterface& item) {
        const QString name = item.text(QAccessible::Name);
        if (isInteractive(item)) {
            ++interactive;
            // The name is trimmed, so a name made only of spaces counts as no name.
            if (name.trimmed().isEmpty())
                unnamed.append(describe(item));
        }
        const QString description = item.text(QAccessible::Description);
        // Needs both signs before it counts as markup: "<b>Branch</b>" is caught, while "a < b" is
        // not.
        if (description.contains(u'<') && description.contains(u'>'))
            marked.append(describe(item) + u": " + description);
    });
    // A lower bound on the count keeps the two empty lists below from passing when the walk found
    // almost nothing.
    EXPECT_GT(interactive, 20);
    EXPECT_EQ(unnamed, QStringList()) << "controls without a name";
    EXPECT_EQ(marked, QStringList()) << "descriptions with markup";

    const auto accessible = [](QObject* object) { return QAccessible::queryAccessibleInterface(object); };
    const auto named = [&](const char* objectName) {
        return accessible(busy.window().findChild<QWidget*>(QString::fromLatin1(objectName)));
    };
    struct Expected {
        const char* what;
        QAccessibleInterface* item;
        QAccessible::Role role;
        QString name;
        // By default any state passes; entries that care about selection, focus or expansion give
        // a predicate of their own.
        std::function<bool(QAccessible::State)> state = [](QAccessible::State) { return true; };
    };
    SessionTab* secondTab = busy.tabBar().tab(busy.second->id());
    SessionTab* firstTab = busy.tabBar().tab(busy.first->id());
    // Used twice: once in the shown tab's name together with its status, and once as the
    // terminal's own name.
    const QString secondName = sessionSpokenName(SessionKind::terminal, busy.second->displayTitle());
    // alpha is the repository read back as repositories().first(). Its main checkout row is
    // expected to be the selected one.
    const RepositoryRecord alpha = busy.rig.state().repositories().first();
    SegmentedControl& picker = busy.inspector().picker();
    // The close button's name follows the second session's process: "Terminate and close session"
    // while one is active, "Close session" otherwise. The inspector's tab list is expected to
    // answer an empty name.
    const Expected expected[] = {
        {"the shown session's tab", accessible(&secondTab->selectButton()), QAccessible::PageTab,
         secondName + u", " + statusLabel(busy.second->record().state),
         [](QAccessible::State state) { return state.selectable && state.selected && state.focusable; }},
        {"the other session's tab", accessible(&firstTab->selectButton()), QAccessible::PageTab,
         sessionSpokenName(SessionKind::terminal, busy.first->displayTitle()) + u", " +
             statusLabel(busy.first->record().state),
         [](QAccessible::State state) { return state.selectable && !state.selected; }},
        {"a tab's close button", accessible(&secondTab->closeButton()), QAccessible::Button,
         busy.second->hasActiveProcess() ? QStringLiteral("Terminate and close session")
                                         : QStringLiteral("Close session")},
        {"the selected row", accessible(busy.row(alpha.mainWorkspaceId)), QAccessible::ListItem,
         QStringLiteral("Main checkout"),
         [](QAccessible::State state) { return state.selectable && state.selected && state.focusable; }},
        {"the task's row", accessible(busy.row(busy.task.workspaceId)), QAccessible::ListItem, busy.task.name,
         [](QAccessible::State state) { return state.selectable && !state.selected; }},
        {"a repository's header", accessible(busy.header(QStringLiteral("beta"))), QAccessible::ListItem,
         QStringLiteral("beta"),
         [](QAccessible::State state) { return state.expandable && state.expanded && !state.collapsed; }},
        {"REPOSITORIES +", named("addRepository"), QAccessible::Button, QStringLiteral("Add repository")},
        {"the hook server's restart", named("restartHookServer"), QAccessible::Button,
         QStringLiteral("Restart local hook server on the same port")},
        {"the inspector's tabs", accessible(&picker), QAccessible::PageTabList, QString()},
        {"the Overview tab", accessible(picker.segment(0)), QAccessible::PageTab, QStringLiteral("Overview"),
         [](QAccessible::State state) { return state.selected && state.focusable; }},
        {"the Changes tab", accessible(picker.segment(1)), QAccessible::PageTab, QStringLiteral("Changes"),
         [](QAccessible::State state) { return !state.selected; }},
        {"the session details", accessible(&busy.overview()->sessionDetails()->disclosure().header()),
         QAccessible::Button, busy.overview()->sessionDetails()->labelText(),
         [](QAccessible::State state) { return state.expandable && state.collapsed && !state.expanded; }},
        {"the terminal", accessible(busy.second->terminalView()), QAccessible::Terminal, secondName},
        {"an observed repository's branch copy", accessible(busy.copyButton(u"Copy Branch"_qs)),
         QAccessible::Button, QStringLiteral("Copy Branch"),
         [](QAccessible::State state) { return state.focusable; }},
        {"its worktree name copy", accessible(busy.copyButton(u"Copy Worktree Name"_qs)), QAccessible::Button,
         QStringLiteral("Copy Worktree Name"), [](QAccessible::State state) { return state.focusable; }},
        {"its folder copy", accessible(busy.copyButton(u"Copy Path"_qs)), QAccessible::Button,
         QStringLiteral("Copy Path"), [](QAccessible::State state) { return state.focusable; }},
        {"the find field", named("terminalFindField"), QAccessible::EditableText, QStringLiteral("Find")},
        {"find's match case", named("terminalFindMatchCase"), QAccessible::CheckBox,
         QStringLiteral("Match case")},
        {"find's previous match", named("terminalFindPrevious"), QAccessible::Button,
         QStringLiteral("Previous")},
        {"find's next match", named("terminalFindNext"), QAccessible::Button, QStringLiteral("Next")},
        {"find's close", named("terminalFindClose"), QAccessible::Button, QStringLiteral("Close")},
    };
    // ASSERT stops at the first missing item. Role, name and state failures are all reported, each
    // tagged with the entry's description.
    for (const Expected& entry : expected) {
        ASSERT_TRUE(entry.item) << entry.what;
        EXPECT_EQ(entry.item->role(), entry.role) << entry.what;
        EXPECT_EQ(entry.item->text(QAccessible::Name), entry.name) << entry.what;
        EXPECT_TRUE(entry.state(entry.item->state())) << entry.what;
    }

    // The Changes list takes the keyboard under its name.
    busy.inspector().selectTab(InspectorTab::changes);
    DiffSectionList& list = busy.inspector().changesView().list();
    // The Changes list is checked only once it is visible, after the tab switch has taken effect.
    ASSERT_TRUE(waitFor([&] { return list.isVisible(); }));
    EXPECT_EQ(accessible(&list)->text(QAccessible::Name), u"Changes");
    EXPECT_TRUE(accessible(&list)->state().focusable);
    // Going back to Overview brings back the copy buttons, which copyButton finds only while they
    // are visible.
    busy.inspector().selectTab(InspectorTab::overview);

    // States follow the window: another row selected, the details opened, a header collapsed.
    busy.rig.state().selectWorkspace(busy.task.workspaceId);
    EXPECT_TRUE(waitFor([&] { return accessible(busy.row(busy.task.workspaceId))->state().selected; }));
    EXPECT_FALSE(accessible(busy.row(alpha.mainWorkspaceId))->state().selected);
    // A header offers an action, so a screen reader can expand or collapse it.
    EXPECT_TRUE(accessible(busy.header(QStringLiteral("beta")))->actionInterface());

    // The terminal's text is its screen.
    QAccessibleTextInterface* text = accessible(busy.second->terminalView())->textInterface();
    ASSERT_TRUE(text);
    // The character count has to agree with the length of the text read from offset 0 to -1.
    EXPECT_EQ(text->characterCount(), text->text(0, -1).size());
}

// Every field of the sheets is named for assistive technology by the words that label it: a text field
// by its name, a check box by its text, and the base-branch box, which Linux names by its value, by a
// label that names it as its buddy (labelled-by / label-for).
TEST(Accessibility, EveryFieldOfTheSheetsIsNamedByItsLabel) {
    BusyWindow busy;
    const RepositoryRecord alpha = busy.rig.state().repositories().first();
    // Both sheets are children of the window. Only the create sheet is opened; the remove sheet is
    // used just for its check box.
    auto* create = new CreateTaskSheet(busy.rig.state(), *busy.window().refresh(), alpha.id, &busy.window());
    auto* remove =
        new RemoveRepositorySheet(busy.rig.state(), *busy.window().refresh(), alpha.id, &busy.window());
    create->open();
    // Fields are read only after the base-branch box has been enabled.
    ASSERT_TRUE(waitFor([&] { return create->findChild<QComboBox*>(u"baseBranch"_qs)->isEnabled(); }));
    // Collects the names of items in a Label relation with the field, that is, the labels that
    // name it.
    const auto labels = [](QAccessibleInterface& field) {
        QStringList words;
        for (const auto& [label, relation] : field.relations(QAccessible::Label))
            words.append(label->text(QAccessible::Name));
        return words;
    };
    struct Field {
        QWidget* widget;
        QString name;       // as its interface answers; empty: not checked (a value)
        QStringList labels; // the labels that name it
    };
    // Only the base-branch box is expected to be labelled by another widget. Every other field
    // names itself and must have no label relation.
    const Field fields[] = {
        {create->findChild<QLineEdit*>(u"taskName"_qs), u"Task name"_qs, {}},
        {create->findChild<QComboBox*>(u"baseBranch"_qs), QString(), {u"Base branch"_qs}},
        {create->findChild<QLineEdit*>(u"branchPrefix"_qs), u"Branch prefix"_qs, {}},
        {remove->deleteWorktreesBox(), u"Delete managed task worktrees"_qs, {}},
    };
    for (const Field& field : fields) {
        ASSERT_TRUE(field.widget);
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(field.widget);
        ASSERT_TRUE(item);
        const std::string what = field.widget->objectName().toStdString();
        // An empty expected name skips the check: the combo box's name is its value.
        if (!field.name.isEmpty()) {
            EXPECT_EQ(item->text(QAccessible::Name), field.name) << what;
        }
        EXPECT_EQ(labels(*item), field.labels) << what;
    }
    // The label knows the field it names.
    auto* baseLabel = create->findChild<QLabel*>(u"baseBranchLabel"_qs);
    ASSERT_TRUE(baseLabel);
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(baseLabel);
    // The relation from the other side: the label must list exactly one labelled item, and that
    // item must be the base-branch box.
    const auto named = label->relations(QAccessible::Labelled);
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.first().first->object(), create->findChild<QComboBox*>(u"baseBranch"_qs));
    create->close();
    // The remove sheet was never opened, so it is deleted directly.
    delete remove;
}

// In the Remove Task confirmation and the quit alert the keyboard, and so the focus a screen reader
// reports, is on the default button, a named push button.
TEST(Accessibility, TheConfirmationsFocusTheirDefaultButton) {
    BusyWindow busy;
    auto* confirmation =
        new RemoveTaskConfirmation(busy.rig.state(), *busy.window().refresh(), &busy.window());
    // Window-modal and given a task before opening, so it opens as it would over the main window.
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setTask(busy.task);
    confirmation->open();
    QApplication::setActiveWindow(confirmation);
    // The window is made active and the test waits, because focus lands on the default button only
    // once the dialog is active.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == confirmation->defaultButton(); }));
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(confirmation)->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->role(), QAccessible::Button);
    // The confirmation's default button is expected to be Cancel.
    EXPECT_EQ(focused->text(QAccessible::Name), u"Cancel");
    confirmation->close();

    // A stack object, closed at the end of the test and destroyed when the test returns.
    QuitAlert alert(busy.rig.state(), &busy.window());
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();
    QApplication::setActiveWindow(&alert);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == alert.defaultButton(); }));
    focused = QAccessible::queryAccessibleInterface(&alert)->focusChild();
    ASSERT_TRUE(focused);
    // The focused item must be named by the default button's own text, whatever that text is.
    EXPECT_EQ(focused->text(QAccessible::Name), alert.defaultButton()->text());
    alert.close();
}

// Each control that takes the keyboard shows it when it gets it by Tab, and not when a click came
// before: the pixels change with keyboard focus only.
TEST(Accessibility, EveryFocusableControlShowsKeyboardFocusAndNotAClick) {
    BusyWindow busy;
    MainWindow& window = busy.window();
    const auto child = [&](const char* objectName) {
        return window.findChild<QWidget*>(QString::fromLatin1(objectName));
    };
    const RepositoryRecord alpha = busy.rig.state().repositories().first();
    // Created before the table so its check box can be listed, and opened just after, so the box
    // is on screen when it is reached.
    auto* sheet = new RemoveRepositorySheet(busy.rig.state(), *window.refresh(), alpha.id, &window);
    struct Control {
        const char* what;
        QWidget* widget;
        // The session tab draws its ring around the whole tab, so the grab is of the tab, not of
        // its select button.
        QWidget* painted; // where the ring shows, when not on the widget itself
    };
    SessionTab* tab = busy.tabBar().tab(busy.first->id());
    const Control controls[] = {
        {"repository header", busy.header(QStringLiteral("beta")), nullptr},
        {"main checkout row", busy.row(alpha.mainWorkspaceId), nullptr},
        {"task row", busy.row(busy.task.workspaceId), nullptr},
        {"session tab", &tab->selectButton(), tab},
        {"New Session", child("newSessionButton"), nullptr},
        {"open-in button", child("openWorkspaceButton"), nullptr},
        {"open-in menu button", child("openWorkspaceMenuButton"), nullptr},
        {"selected inspector tab", busy.inspector().picker().segment(0), nullptr},
        {"session details", &busy.overview()->sessionDetails()->disclosure().header(), nullptr},
        {"REPOSITORIES +", child("addRepository"), nullptr},
        {"a copy button", busy.copyButton(u"Copy Branch"_qs), nullptr},
        {"Remove Repository's check box", sheet->deleteWorktreesBox(), nullptr},
    };
    sheet->open();
    for (const Control& control : controls) {
        ASSERT_TRUE(control.widget) << control.what;
        // Without an application to open the folder in, the open button is disabled: no stop.
        if (!control.widget->isEnabled())
            continue;
        QWidget& painted = control.painted ? *control.painted : *control.widget;
        QWidget* top = control.widget->window();
        // Each control's own top-level window, either the sheet or the main window, is activated
        // first. Focus goes only to widgets of the active window.
        QApplication::setActiveWindow(top);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == top; })) << control.what;
        // Parking focus on the top window gives a picture of the control without focus, the
        // baseline for both comparisons.
        top->setFocus(Qt::OtherFocusReason);
        const QImage without = painted.grab().toImage();
        // Focus that comes by Tab must change the pixels; otherwise the control shows no sign of
        // keyboard focus.
        control.widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control.widget->hasFocus()) << control.what;
        EXPECT_NE(painted.grab().toImage(), without) << control.what << ": no sign of keyboard focus";

        top->setFocus(Qt::OtherFocusReason);
        QWidget* neutral = top == &window ? child("repositoriesHeading") : top;
        // A click on a neutral spot makes the mouse the last input: the repositories heading in
        // the main window, or the sheet itself. Focus is then given with the mouse reason, and the
        // control must look exactly like the baseline.
        QTest::mouseClick(neutral, Qt::LeftButton, {}, QPoint(2, 2));
        control.widget->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(painted.grab().toImage(), without) << control.what << ": focus drawn after a click";
    }
    sheet->close();

    // The Changes list, whose sections cover its own surface, shows the ring above them.
    QApplication::setActiveWindow(&window);
    busy.inspector().selectTab(InspectorTab::changes);
    DiffSectionList& list = busy.inspector().changesView().list();
    // Waits until the list's viewport holds its section widgets. The sections cover the surface,
    // and the ring must still show above them.
    ASSERT_TRUE(waitFor([&] { return list.isVisible() && !list.viewport()->children().isEmpty(); }));
    window.setFocus(Qt::OtherFocusReason);
    const QImage unfocused = list.grab().toImage();
    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list.hasFocus());
    EXPECT_NE(list.grab().toImage(), unfocused) << "the Changes list: no sign of keyboard focus";
    window.setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(child("repositoriesHeading"), Qt::LeftButton, {}, QPoint(2, 2));
    list.setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(list.grab().toImage(), unfocused) << "the Changes list: focus drawn after a click";
    busy.inspector().selectTab(InspectorTab::overview);

    // After Alt the menu bar has the keyboard and its first menu wears the ring.
    QApplication::setActiveWindow(&window);
    QMenuBar* bar = window.menuBar();
    const QImage before = bar->grab().toImage();
    // Alt moves the keyboard to the menu bar, which must then look different. Escape afterwards
    // gives the keyboard back.
    QTest::keyClick(&window, Qt::Key_Alt);
    ASSERT_TRUE(waitFor([&] { return bar->hasFocus(); }));
    EXPECT_NE(bar->grab().toImage(), before);
    QTest::keyClick(bar, Qt::Key_Escape);
}

#include "MainWindowFixture.h"
#include "ObservedChanges.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"

#include "support/TempGitRepository.h"

#include "platform/FileUrl.h"
#include "state/GitMonitor.h"
#include "terminal/KestrumTerminalView.h"
#include "views/inspector/InspectorView.h"
#include "views/inspector/SegmentedControl.h"
#include "views/inspector/activity/ActivityListView.h"
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/HiddenObservedRepositoriesDisclosure.h"
#include "views/inspector/overview/ObservedRepositoriesCard.h"
#include "views/inspector/overview/ObservedRepositoryRow.h"
#include "views/inspector/overview/OverviewColumn.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/inspector/overview/WorkspaceOverviewView.h"
#include "views/kit/PlainButton.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/EmptyWorkspaceView.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTab.h"
#include "views/session/SessionTabBar.h"
#include "views/session/WelcomeView.h"
#include "views/sidebar/RepositorySection.h"
#include "views/sidebar/SidebarView.h"
#include "views/sidebar/WorkspaceRow.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

using namespace kestrum;

namespace {

// Keys go where a keyboard's would: to the focus of the active window.
QWidget* const focused = nullptr;

// How a screen reader would name a control: its accessible name, else its kind.
QString spoken(const QWidget* widget) {
    if (!widget)
        return u"nothing"_qs;
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    const QString name = item ? item->text(QAccessible::Name) : QString();
    return name.isEmpty()
               ? QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName()
               : name;
}

// Every control the keyboard lands on, in order.
class FocusTrail {
public:
    FocusTrail() {
        m_connection = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
            if (now)
                m_names.append(spoken(now));
        });
    }
    ~FocusTrail() { QObject::disconnect(m_connection); }
    FocusTrail(const FocusTrail&) = delete;
    FocusTrail& operator=(const FocusTrail&) = delete;

    void clear() { m_names.clear(); }
    const QStringList& names() const { return m_names; }

private:
    QMetaObject::Connection m_connection;
    QStringList m_names;
};

// The window over a registered repository, its main checkout selected; with a live terminal session
// there when asked, and with a task made by git when asked.
class ActionWindow {
public:
    explicit ActionWindow(bool terminal, bool task = false) {
        if (task) {
            const RepositoryRecord repository = rig.state().repositories().constFirst();
            rig.state().createTask(repository.id, u"first-task"_qs, u"main"_qs, u"me"_qs);
            EXPECT_TRUE(waitFor(
                [&] { return rig.state().tasks().size() == 1 && !rig.state().isPerformingTaskOperation(); }));
            rig.state().selectWorkspace(rig.workspace().id());
        }
        if (terminal)
            session = rig.createSession(SessionKind::terminal);
        fixture.emplace(rig.state());
        // As at launch, where the state is restored after the window is made: the Overview is made
        // after the window's own views, so its part of each refresh pass comes after theirs.
        inspector().selectTab(InspectorTab::changes);
        inspector().selectTab(InspectorTab::overview);
        QApplication::setActiveWindow(&window());
    }

    MainWindow& window() { return fixture->window; }
    SidebarView& sidebar() { return *window().findChild<SidebarView*>(); }
    MainTerminalView& area() { return *window().findChild<MainTerminalView*>(); }
    InspectorView& inspector() { return *window().findChild<InspectorView*>(); }
    RepositorySection& section() { return *sidebar().section(rig.state().repositories().constFirst().id); }
    WorkspaceRow* row(const QUuid& workspaceId) {
        for (WorkspaceRow* row : window().findChildren<WorkspaceRow*>()) {
            if (row->isVisible() && row->model().workspaceId == workspaceId)
                return row;
        }
        return nullptr;
    }
    WorkspaceRow* mainRow() { return row(rig.workspace().id()); }
    std::optional<TaskRecord> task(const QString& name) {
        for (const TaskRecord& task : rig.state().tasks()) {
            if (task.name == name)
                return task;
        }
        return std::nullopt;
    }
    WorkspaceRow* taskRow(const QString& name) {
        const std::optional<TaskRecord> found = task(name);
        return found ? row(found->workspaceId) : nullptr;
    }
    QWidget* terminal() {
        QWidget* shown = area().shownTerminal();
        return shown && shown->isVisible() ? shown : nullptr;
    }
    // A repository the workspace's agents touched, read by git.
    ObservedRepositoryRuntime* observe(const QString& name) {
        const TempGitRepository repository = rig.harness.makeRepository(u"observed/"_qs + name);
        ObservedRepositoryRuntime* observed = rig.workspace().addObservedRepository(
            fileUrl(repository.path(), true), QDateTime::currentDateTimeUtc());
        observed->setGit(GitMonitor::readSnapshot(repository.path()));
        return observed;
    }
    ObservedRepositoriesCard* card() {
        auto* overview = qobject_cast<OverviewColumn*>(inspector().content());
        return overview ? &overview->repositoriesCard() : nullptr;
    }
    // The shown row of a repository by its name; none while it is not shown.
    ObservedRepositoryRow* repositoryRow(const QString& name) {
        ObservedRepositoriesCard* shown = card();
        if (!shown)
            return nullptr;
        for (ObservedRepositoryRow* row : shown->rows()) {
            if (row->displayName() == name && row->isVisible())
                return row;
        }
        return nullptr;
    }
    QWidget* actionsOf(const QString& name) {
        ObservedRepositoryRow* row = repositoryRow(name);
        return row ? &row->actionsMenu() : nullptr;
    }
    void setTroubleshooting(bool on) {
        AppSettingsDocument settings = rig.state().appSettings();
        settings.enableTroubleshootingControls = on;
        AppStateCoreTestAccess::setAppSettings(rig.state(), settings);
    }
    // The keyboard on `widget`, as Tab would put it there.
    void reach(QWidget* widget) {
        ASSERT_TRUE(widget && widget->isVisible());
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return widget->hasFocus(); }));
    }
    // The dialog the last key opened, active, with the keyboard inside.
    QWidget* dialog() {
        if (!waitFor([] { return QApplication::activeModalWidget() != nullptr; }))
            return nullptr;
        QWidget* dialog = QApplication::activeModalWidget();
        QApplication::setActiveWindow(dialog);
        waitFor([&] {
            return dialog->isAncestorOf(QApplication::focusWidget()) &&
                   QGuiApplication::focusWindow() == dialog->windowHandle();
        });
        return dialog;
    }

    SessionTestRig rig;
    SessionRuntime* session = nullptr;
    std::optional<MainWindowFixture> fixture;
    // Names of controls the keyboard may pass on its way, noted while they were there.
    QStringList passable;
    // A session a case made.
    QUuid noted;
};

// The offscreen platform may activate a menu's window after the menu has closed (and leave no
// window active once that menu is deleted), where a window system never does, and so take the keys
// from the window: they go back to it.
void windowBackFromClosedMenu(QWidget& window) {
    QWidget* active = QApplication::activeWindow();
    if ((!active || (qobject_cast<QMenu*>(active) && !active->isVisible())) &&
        !QApplication::activeModalWidget())
        QApplication::setActiveWindow(&window);
}

// Once the next menu opens (inside the nested loop of the key that opens it), moves down to `item`
// and chooses it with Return, as a user would.
void chooseWhenMenuOpens(QObject& owner, const QString& item) {
    auto* chooser = new QTimer(&owner);
    QObject::connect(chooser, &QTimer::timeout, [chooser, item] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        chooser->stop();
        chooser->deleteLater();
        for (int step = 0; step < 30 && !(menu->activeAction() && menu->activeAction()->text() == item);
             ++step)
            QTest::keyClick(focused, Qt::Key_Down);
        QTest::keyClick(focused, Qt::Key_Return);
    });
    chooser->start(10);
}

// The widget a key reached first.
class KeyReceivers : public QObject {
public:
    KeyReceivers() { qApp->installEventFilter(this); }
    ~KeyReceivers() override { qApp->removeEventFilter(this); }
    KeyReceivers(const KeyReceivers&) = delete;
    KeyReceivers& operator=(const KeyReceivers&) = delete;

    QObject* first() const { return m_first; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window system's window passes it on to the widgets.
        if (event->type() == QEvent::KeyPress && !m_first && watched->isWidgetType())
            m_first = watched;
        return false;
    }

private:
    QPointer<QObject> m_first;
};

// Hands the Menu key's context menu to the focused widget, as the key would.
void pressMenuKey() {
    QWidget* widget = QApplication::focusWidget();
    ASSERT_TRUE(widget);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
}

QAbstractButton* viewChangesButton(ActionWindow& window) {
    auto* overview = qobject_cast<WorkspaceOverviewView*>(window.inspector().content());
    if (!overview)
        return nullptr;
    for (ObservedRepositoryRow* row : overview->repositoriesCard().rows()) {
        if (row->viewChangesButton().isVisible())
            return &row->viewChangesButton();
    }
    return nullptr;
}

} // namespace

// After an action the keyboard goes to what its result puts in front of the user, and on the way
// lands on no other control: never on one the widget order happens to give, never on a control that
// restarts, removes or quits. From the key that acts, every control the keyboard passes is listed.
// Where the action took away the control the keyboard was on (a row hidden, a tab closed, a button no
// longer offered), the keyboard goes to what stands in its place, and the next key reaches it.
TEST(KeyboardAfterActions, TheKeyboardGoesToTheResultOfEachActionAndNowhereElse) {
    struct Case {
        const char* what;
        bool terminal;
        bool task;
        // Brings the window to the last key of the action, and answers that key's target.
        std::function<void(ActionWindow&)> prepare;
        Qt::Key key;
        // Where the keyboard must end.
        std::function<QWidget*(ActionWindow&)> end;
        // What it may pass before the end: where it was before a dialog opened, to which the dialog's
        // close may hand it back while the dialog's operation runs.
        std::function<QStringList(ActionWindow&)> mayPass;
        // What acts in place of the key, for what the program removes on its own.
        std::function<void(ActionWindow&)> act = {};
    };
    const auto notedOnTheWay = [](ActionWindow& window) { return window.passable; };
    const auto chooseOnRow = [](ActionWindow& window, const QString& name, const QString& item) {
        QWidget* actions = window.actionsOf(name);
        ASSERT_TRUE(actions);
        window.reach(actions);
        window.passable = {spoken(actions)};
        chooseWhenMenuOpens(window.window(), item);
    };
    const auto observeAll = [](ActionWindow& window, const QStringList& names) {
        for (const QString& name : names)
            window.observe(name);
        ASSERT_TRUE(waitFor([&] { return window.actionsOf(names.last()) != nullptr; }));
    };
    const auto nothingBefore = [](ActionWindow&) { return QStringList(); };
    const auto mainRowSelectedAgain = [](ActionWindow& window) {
        return window.mainRow() && window.rig.state().selectedWorkspaceId() == window.rig.workspace().id() &&
                       !window.task(u"first-task"_qs)
                   ? static_cast<QWidget*>(window.mainRow())
                   : nullptr;
    };
    const auto removeTaskConfirmed = [](ActionWindow& window) {
        // The task's row selected by Space, its menu by the Menu key, "Remove Task", then the keyboard
        // on "Remove Worktree".
        window.reach(window.taskRow(u"first-task"_qs));
        QTest::keyClick(focused, Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] {
            return window.rig.state().selectedWorkspaceId() == window.task(u"first-task"_qs)->workspaceId;
        }));
        pressMenuKey();
        QTest::keyClick(focused, Qt::Key_Down);
        QTest::keyClick(focused, Qt::Key_Return);
        QWidget* dialog = window.dialog();
        ASSERT_TRUE(dialog);
        auto* remove = dialog->findChild<QPushButton*>(u"removeWorktree"_qs);
        ASSERT_TRUE(remove);
        while (!remove->hasFocus())
            QTest::keyClick(focused, Qt::Key_Tab);
    };
    const auto createTaskTyped = [](ActionWindow& window, bool byMouse) {
        QAbstractButton* plus = window.section().createTaskButton();
        ASSERT_TRUE(plus);
        if (byMouse) {
            // As a click does: the keyboard stays with the terminal.
            plus->click();
        } else {
            window.reach(plus);
            QTest::keyClick(focused, Qt::Key_Space);
        }
        QWidget* sheet = window.dialog();
        ASSERT_TRUE(sheet);
        auto* create = sheet->findChild<QPushButton*>(u"createTaskButton"_qs);
        auto* name = sheet->findChild<QLineEdit*>(u"taskName"_qs);
        ASSERT_TRUE(create && name);
        ASSERT_TRUE(waitFor([&] { return name->hasFocus(); }));
        QTest::keyClicks(focused, u"second-task"_qs);
        ASSERT_EQ(name->text(), u"second-task"_qs);
        ASSERT_TRUE(waitFor([&] { return create->isEnabled(); }));
    };
    const auto newRow = [](ActionWindow& window) -> QWidget* {
        WorkspaceRow* row = window.taskRow(u"second-task"_qs);
        return row && window.rig.state().selectedWorkspaceId() == row->model().workspaceId ? row : nullptr;
    };

    const Case cases[] = {
        {"Remove Task, Remove Worktree by Space", false, true,
         [&](ActionWindow& window) { removeTaskConfirmed(window); }, Qt::Key_Space, mainRowSelectedAgain,
         [](ActionWindow&) { return QStringList{u"first-task"_qs}; }},
        {"Remove Task over a main checkout with a terminal", true, true,
         [&](ActionWindow& window) { removeTaskConfirmed(window); }, Qt::Key_Space,
         [](ActionWindow& window) -> QWidget* {
             return window.task(u"first-task"_qs) ? nullptr : window.terminal();
         },
         [](ActionWindow&) { return QStringList{u"first-task"_qs}; }},
        {"Create Task from the keyboard", false, false,
         [&](ActionWindow& window) { createTaskTyped(window, false); }, Qt::Key_Return, newRow,
         [](ActionWindow&) { return QStringList{u"Create task"_qs}; }},
        {"Create Task with a terminal shown", true, false,
         [&](ActionWindow& window) { createTaskTyped(window, true); }, Qt::Key_Return, newRow,
         [](ActionWindow& window) { return QStringList{spoken(window.session->terminalView())}; }},
        {"Remove Repository of the only repository", false, false,
         [](ActionWindow& window) {
             // Its header's menu by the Menu key, "Remove Repository...", then the keyboard on the
             // sheet's remove button.
             window.reach(window.section().header());
             pressMenuKey();
             QTest::keyClick(focused, Qt::Key_Down);
             QTest::keyClick(focused, Qt::Key_Return);
             QWidget* sheet = window.dialog();
             ASSERT_TRUE(sheet);
             auto* remove = sheet->findChild<QPushButton*>(u"removeRepositoryButton"_qs);
             ASSERT_TRUE(remove && remove->isEnabled());
             for (int step = 0; step < 5 && !remove->hasFocus(); ++step)
                 QTest::keyClick(focused, Qt::Key_Tab);
             ASSERT_TRUE(remove->hasFocus());
         },
         Qt::Key_Space,
         [](ActionWindow& window) -> QWidget* {
             return window.rig.state().repositories().isEmpty()
                        ? &window.area().welcomeView().chooseRepositoryButton()
                        : nullptr;
         },
         [](ActionWindow&) { return QStringList{u"alpha"_qs}; }},
        {"View changes by Space", false, false,
         [](ActionWindow& window) {
             makeObservedChanges(window.rig);
             ASSERT_TRUE(waitFor([&] { return viewChangesButton(window) != nullptr; }));
             window.reach(viewChangesButton(window));
         },
         Qt::Key_Space,
         [](ActionWindow& window) -> QWidget* {
             ChangesView& changes = window.inspector().changesView();
             return changes.state() == ChangesView::State::changes ? &changes.list() : nullptr;
         },
         nothingBefore},
        {"Open Terminal by Space", false, false,
         [](ActionWindow& window) { window.reach(&window.area().emptyView().startButton(2)); }, Qt::Key_Space,
         [](ActionWindow& window) { return window.terminal(); }, nothingBefore},
        {"New Session, Terminal, over the empty workspace", false, false,
         [](ActionWindow& window) {
             window.reach(&window.area().tabBar().newSessionButton());
             // The menu runs its own loop: "Terminal" is chosen from inside it.
             chooseWhenMenuOpens(window.window(), u"Terminal"_qs);
         },
         Qt::Key_Space, [](ActionWindow& window) { return window.terminal(); },
         [](ActionWindow&) { return QStringList{u"New Session"_qs}; }},

        // Actions that take away the control the keyboard is on.
        {"Hide Repository from the actions of a middle row: the next row's", false, false,
         [&](ActionWindow& window) {
             observeAll(window, {u"obs-a"_qs, u"obs-b"_qs, u"obs-c"_qs});
             chooseOnRow(window, u"obs-b"_qs, u"Hide Repository"_qs);
         },
         Qt::Key_Space,
         [](ActionWindow& window) {
             return window.repositoryRow(u"obs-b"_qs) ? nullptr : window.actionsOf(u"obs-c"_qs);
         },
         notedOnTheWay},
        {"Stop Observing from the actions of the last row: the previous row's", false, false,
         [&](ActionWindow& window) {
             observeAll(window, {u"obs-a"_qs, u"obs-b"_qs});
             chooseOnRow(window, u"obs-b"_qs, u"Stop Observing"_qs);
         },
         Qt::Key_Space,
         [](ActionWindow& window) {
             return window.repositoryRow(u"obs-b"_qs) ||
                            window.rig.workspace().observedRepositories().size() != 1
                        ? nullptr
                        : window.actionsOf(u"obs-a"_qs);
         },
         notedOnTheWay},
        {"Show repository by Space: the row shown again", false, false,
         [&](ActionWindow& window) {
             ObservedRepositoryRuntime* hidden = window.observe(u"obs-a"_qs);
             observeAll(window, {u"obs-b"_qs});
             window.rig.state().hideObservedRepository(*hidden);
             const auto line = [&]() -> QWidget* {
                 HiddenObservedRepositoriesDisclosure* disclosure = window.card()->hiddenDisclosure();
                 if (!disclosure)
                     return nullptr;
                 disclosure->disclosure().setExpanded(true);
                 QWidget* eye = disclosure->lines().isEmpty()
                                    ? nullptr
                                    : &disclosure->lines().constFirst()->showButton();
                 return eye && eye->isVisible() ? eye : nullptr;
             };
             ASSERT_TRUE(waitFor([&] { return line() != nullptr; }));
             window.reach(line());
             window.passable = {spoken(line())};
         },
         Qt::Key_Space, [](ActionWindow& window) { return window.actionsOf(u"obs-a"_qs); }, notedOnTheWay},
        {"Close Session of another tab by Space: the selected tab", true, false,
         [](ActionWindow& window) {
             SessionRuntime* other = AppStateCoreTestAccess::addSession(
                 window.rig.state(), window.rig.workspace().id(), QDateTime::currentDateTimeUtc(),
                 SessionKind::claudeCode, SessionState::stopped, true);
             window.noted = other->id();
             window.rig.state().selectSession(window.session->id());
             SessionTabBar& tabs = window.area().tabBar();
             ASSERT_TRUE(
                 waitFor([&] { return tabs.tab(window.noted) && tabs.tab(window.noted)->isVisible(); }));
             window.reach(&tabs.tab(window.noted)->closeButton());
             window.passable = {spoken(&tabs.tab(window.noted)->closeButton())};
         },
         Qt::Key_Space,
         [](ActionWindow& window) -> QWidget* {
             SessionTab* selected = window.area().tabBar().tab(window.session->id());
             return window.rig.state().session(window.noted) || !selected ? nullptr
                                                                          : &selected->selectButton();
         },
         notedOnTheWay},
        {"Close Session of the shown tab by Space: the session shown in its place", true, false,
         [](ActionWindow& window) {
             SessionRuntime* shown = AppStateCoreTestAccess::addSession(
                 window.rig.state(), window.rig.workspace().id(), QDateTime::currentDateTimeUtc(),
                 SessionKind::claudeCode, SessionState::stopped, true);
             window.noted = shown->id();
             window.rig.state().selectSession(window.noted);
             SessionTabBar& tabs = window.area().tabBar();
             ASSERT_TRUE(waitFor([&] { return tabs.tab(window.noted) && !window.terminal(); }));
             window.reach(&tabs.tab(window.noted)->closeButton());
             window.passable = {spoken(&tabs.tab(window.noted)->closeButton())};
         },
         Qt::Key_Space,
         [](ActionWindow& window) {
             return window.rig.state().session(window.noted) ? nullptr : window.terminal();
         },
         notedOnTheWay},
        {"View changes gone with the changes: the row's actions", false, false,
         [](ActionWindow& window) {
             makeObservedChanges(window.rig);
             ASSERT_TRUE(waitFor([&] { return viewChangesButton(window) != nullptr; }));
             QAbstractButton* button = nullptr;
             for (ObservedRepositoryRow* row : window.card()->rows()) {
                 if (row->group().role == ObservedRepositoryRole::observed)
                     button = &row->viewChangesButton();
             }
             ASSERT_TRUE(button && button->isVisible());
             window.reach(button);
             window.passable = {spoken(button)};
         },
         Qt::Key_unknown,
         [](ActionWindow& window) -> QWidget* {
             for (ObservedRepositoryRow* row : window.card()->rows()) {
                 if (row->group().role == ObservedRepositoryRole::observed &&
                     !row->viewChangesButton().isVisible())
                     return &row->actionsMenu();
             }
             return nullptr;
         },
         notedOnTheWay,
         [](ActionWindow& window) {
             // Committed meanwhile, and read again.
             ObservedRepositoryRuntime* observed = window.rig.workspace().observedRepositories().constFirst();
             const QString root = urlPath(observed->record().root);
             TempGitRepository::at(root).git({u"commit"_qs, u"-q"_qs, u"-am"_qs, u"done"_qs});
             observed->setGit(GitMonitor::readSnapshot(root));
         }},
        {"The Activity tab withdrawn from under its list: the Overview tab", true, false,
         [](ActionWindow& window) {
             window.setTroubleshooting(true);
             HookEvent event;
             event.id = QUuid::createUuid();
             event.name = u"stop"_qs;
             event.timestamp = QDateTime::currentDateTimeUtc();
             event.appSessionId = window.session->id();
             event.rawJson = u"{}"_qs;
             window.rig.state().record(event);
             ASSERT_TRUE(waitFor([&] { return window.inspector().picker().segments().size() == 3; }));
             window.inspector().selectTab(InspectorTab::activity);
             const auto list = [&]() -> QWidget* {
                 ActivityView* activity = window.inspector().activityView();
                 return activity && activity->list()->isVisible() ? activity->list() : nullptr;
             };
             ASSERT_TRUE(waitFor([&] { return list() != nullptr; }));
             window.reach(list());
             window.passable = {spoken(list())};
         },
         Qt::Key_unknown,
         [](ActionWindow& window) -> QWidget* {
             InspectorView& inspector = window.inspector();
             return inspector.selectedTab() == InspectorTab::overview &&
                            inspector.picker().segments().size() == 2
                        ? inspector.picker().segment(0)
                        : nullptr;
         },
         notedOnTheWay, [](ActionWindow& window) { window.setTroubleshooting(false); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionWindow window(c.terminal, c.task);
        ASSERT_TRUE(waitFor([&] { return window.mainRow() && (!c.terminal || window.terminal()); }));
        c.prepare(window);
        if (testing::Test::HasFatalFailure())
            return;
        QCoreApplication::processEvents();
        FocusTrail trail;
        // Where the action takes away the window's control the keyboard is on, the pass that does so
        // places it, before any key can come in between.
        const QPointer<QWidget> acting = QApplication::focusWidget();
        const bool actingInWindow = window.window().isAncestorOf(acting);
        std::optional<bool> placedByThatPass;
        const QMetaObject::Connection passWatch =
            QObject::connect(window.window().refresh(), &WindowRefresh::passEnded, [&] {
                // The window's own keyboard place: the offscreen platform may have left another
                // window active meanwhile (see windowBackFromClosedMenu).
                if (QWidget* end = placedByThatPass ? nullptr : c.end(window)) {
                    QWidget* place = window.window().focusWidget();
                    placedByThatPass = place && (place == end || place == end->focusProxy());
                }
            });
        if (c.act)
            c.act(window);
        else
            QTest::keyClick(focused, c.key);
        EXPECT_TRUE(waitFor([&] {
            windowBackFromClosedMenu(window.window());
            QWidget* end = c.end(window);
            return end && end->hasFocus();
        })) << "ended on "
            << spoken(QApplication::focusWidget()).toStdString() << "; passed "
            << trail.names().join(u", "_qs).toStdString();
        QObject::disconnect(passWatch);
        if (actingInWindow && (acting.isNull() || !acting->isVisible())) {
            EXPECT_EQ(placedByThatPass, true) << "placed only after the pass that took its control away";
        }
        // A little longer: nothing moves it on afterwards.
        QTest::qWait(100);
        windowBackFromClosedMenu(window.window());
        QWidget* end = c.end(window);
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->hasFocus()) << "moved on to " << spoken(QApplication::focusWidget()).toStdString();
        QStringList passed = trail.names();
        // A menu holds the keys while it is open.
        passed.removeIf([](const QString& name) { return name.startsWith(u"QMenu"_qs); });
        ASSERT_FALSE(passed.isEmpty());
        EXPECT_EQ(passed.takeLast(), spoken(end));
        const QStringList mayPass = c.mayPass(window);
        for (const QString& name : std::as_const(passed))
            EXPECT_TRUE(mayPass.contains(name)) << "passed " << name.toStdString();

        // The next key reaches it.
        KeyReceivers keys;
        QTest::keyClick(focused, Qt::Key_Control);
        QWidget* receiver = end->focusProxy() ? end->focusProxy() : end;
        EXPECT_EQ(keys.first(), receiver)
            << "reached " << (keys.first() ? keys.first()->metaObject()->className() : "nothing");
    }
}

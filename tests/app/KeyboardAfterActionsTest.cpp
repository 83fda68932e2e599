#include "MainWindowFixture.h"
#include "ObservedChanges.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"

#include "terminal/KestrumTerminalView.h"
#include "views/inspector/InspectorView.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/overview/ObservedRepositoriesCard.h"
#include "views/inspector/overview/ObservedRepositoryRow.h"
#include "views/inspector/overview/WorkspaceOverviewView.h"
#include "views/kit/PlainButton.h"
#include "views/session/EmptyWorkspaceView.h"
#include "views/session/MainTerminalView.h"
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
             QMenu& menu = window.area().tabBar().newSessionMenu();
             auto* chooser = new QTimer(&window.window());
             QObject::connect(chooser, &QTimer::timeout, [chooser, &menu] {
                 if (!menu.isVisible())
                     return;
                 chooser->stop();
                 for (int step = 0;
                      step < 5 && !(menu.activeAction() && menu.activeAction()->text() == u"Terminal"_qs);
                      ++step)
                     QTest::keyClick(focused, Qt::Key_Down);
                 QTest::keyClick(focused, Qt::Key_Return);
             });
             chooser->start(10);
         },
         Qt::Key_Space, [](ActionWindow& window) { return window.terminal(); },
         [](ActionWindow&) { return QStringList{u"New Session"_qs}; }},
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
        QTest::keyClick(focused, c.key);
        EXPECT_TRUE(waitFor([&] {
            QWidget* end = c.end(window);
            return end && end->hasFocus();
        })) << "ended on "
            << spoken(QApplication::focusWidget()).toStdString() << "; passed "
            << trail.names().join(u", "_qs).toStdString();
        // A little longer: nothing moves it on afterwards.
        QTest::qWait(100);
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
    }
}

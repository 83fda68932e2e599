#include "MainWindowFixture.h"
#include "ObservedChanges.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"

#include "terminal/KestrumTerminalView.h"
#include "views/inspector/InspectorView.h"
#include "views/inspector/SegmentedControl.h"
#include "views/inspector/activity/ActivityListView.h"
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/inspector/activity/WrappedTextView.h"
#include "views/inspector/changes/ChangesView.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/changes/DiffSectionView.h"
#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/OverviewColumn.h"
#include "views/inspector/overview/RefreshControls.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTab.h"
#include "views/session/SessionTabBar.h"
#include "views/session/WorkspaceHeader.h"
#include "views/session/WorkspaceOpenMenu.h"
#include "views/sidebar/RepositoryHeader.h"
#include "views/sidebar/RepositoryList.h"
#include "views/sidebar/SidebarView.h"
#include "views/sidebar/WorkspaceRow.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

using namespace kestrum;

namespace {

// Keys sent to no widget in particular go where a keyboard's would: the focus of the active window.
QWidget* const focused = nullptr;

// Widgets that take text (typed, or selected to be copied) and so may take the keyboard by a click.
bool takesText(const QWidget& widget) {
    if (qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget) ||
        qobject_cast<const QTextEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget) ||
        qobject_cast<const DiffSectionView*>(&widget) || qobject_cast<const WrappedTextView*>(&widget))
        return true;
    const auto* label = qobject_cast<const QLabel*>(&widget);
    return label && (label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// Every widget of the window outside the terminals that a click would give the keyboard to, but
// that takes no text.
QStringList clickFocusOffenders(const QWidget& window) {
    QStringList offenders;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        bool inTerminal = false;
        for (const QWidget* up = widget; up && !inTerminal; up = up->parentWidget())
            inTerminal = qobject_cast<const TerminalView*>(up) != nullptr;
        if (inTerminal || !widget->isVisible() || takesText(*widget))
            continue;
        if ((widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
            offenders.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                             widget->objectName());
    }
    return offenders;
}

// Lines the session's shell appended to a file, read back from the file.
class ShellInput {
public:
    // Keys typed as a user would: to whichever widget of the active window holds the focus.
    void typeLine(const QString& marker) {
        QTest::keyClicks(focused, u"echo "_qs + marker + u" >> "_qs + path());
        QTest::keyClick(focused, Qt::Key_Return);
    }
    bool received(const QString& marker) const {
        return waitFor(
            [&] {
                QFile file(path());
                return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(marker);
            },
            10000);
    }
    QString path() const { return m_folder.filePath(u"received"_qs); }

private:
    QTemporaryDir m_folder;
};

// Closes the next popup that opens, whenever it opens (also inside the nested loop of a menu button,
// which would otherwise keep the click that opened it from returning): by Escape, as a user would, or
// outright.
class CloseWhenOpen {
public:
    enum class How { escape, close };
    explicit CloseWhenOpen(How how = How::escape) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, how] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup)
                return;
            m_timer.stop();
            m_opened = true;
            if (how == How::escape)
                QTest::keyClick(focused, Qt::Key_Escape);
            else
                popup->close();
            m_closed = !popup->isVisible();
        });
        m_timer.start(10);
    }
    bool closed() const {
        return waitFor([this] { return m_opened; }, 5000) && m_closed;
    }

private:
    QTimer m_timer;
    bool m_opened = false;
    bool m_closed = false;
};

// The offscreen platform leaves the keyboard with a closed menu's window, or with no window at all,
// where an X server never gives it to a menu: back to the window the menu was above before keys are
// sent (keys sent to no window abort the test).
void windowBackFromMenu(QWidget& window) {
    // The menu's own activation may still be queued: taken in first, it cannot take the keys later.
    QCoreApplication::processEvents();
    const QWindow* focus = QGuiApplication::focusWindow();
    if (!focus || (focus != window.windowHandle() && !focus->isVisible()))
        window.activateWindow();
    waitFor([&] {
        const QWindow* now = QGuiApplication::focusWindow();
        return now && (now == window.windowHandle() || now->isVisible());
    });
}

// A window over a shell session, with a task row and the session shown and holding the keys.
struct TerminalWindow {
    explicit TerminalWindow(int sessions = 1, bool secondRepository = false) {
        if (secondRepository)
            rig.harness.registerFolder(rig.harness.makeRepository(u"repos/second"_qs).path());
        for (int made = 0; made < sessions; ++made)
            all.append(rig.createSession(SessionKind::terminal));
        session = all.constFirst();
        const RepositoryRecord repository = rig.state().repositories().constFirst();
        AppStateCoreTestAccess::addTask(rig.state(), repository, QUrl::fromLocalFile(task.path()));
        rig.state().selectSession(session->id());
        fixture.emplace(rig.state());
        QApplication::setActiveWindow(&fixture->window);
        terminal = session->terminalView();
    }
    bool ready() const {
        return waitFor([&] {
            return terminal->isProcessRunning() && terminal->window() == &fixture->window &&
                   terminal->hasFocus();
        });
    }
    QMenuBar& bar() const { return *fixture->window.menuBar(); }
    // Presses the menu bar's title of `menu`.
    void pressMenuTitle(const char* menu) const {
        QAction* title = fixture->window.findChild<QMenu*>(QString::fromLatin1(menu))->menuAction();
        QTest::mouseClick(&bar(), Qt::LeftButton, {}, bar().actionGeometry(title).center());
    }

    SessionTestRig rig;
    QTemporaryDir task;
    QList<SessionRuntime*> all;
    SessionRuntime* session = nullptr;
    std::optional<MainWindowFixture> fixture;
    KestrumTerminalView* terminal = nullptr;
};

} // namespace

// Every popup that opens above the terminal, opened by the mouse and closed by Escape, leaves the keys
// with the terminal: what is typed next reaches the shell, never the menu bar.
TEST(KeyboardFocus, EscapeFromAMenuTheMouseOpenedGivesTheKeysBackToTheTerminal) {
    TerminalWindow window;
    ASSERT_TRUE(window.ready());
    QWidget& main = window.fixture->window;
    auto* area = main.findChild<MainTerminalView*>();
    ASSERT_TRUE(area);
    const auto taskRow = [&]() -> QWidget* {
        for (WorkspaceRow* row : main.findChildren<WorkspaceRow*>()) {
            if (row->model().task && row->isVisible())
                return row;
        }
        return nullptr;
    };
    const auto visible = [&]<typename Widget>(Widget*) -> QWidget* {
        for (Widget* widget : main.findChildren<Widget*>()) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return taskRow() && visible(static_cast<RepositoryActionsMenu*>(nullptr)); }));

    struct Popup {
        const char* what;
        std::function<void()> open;
    };
    const auto click = [](QWidget* widget) {
        ASSERT_TRUE(widget && widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    };
    // What the right button sends.
    const auto contextMenu = [](QWidget* widget) {
        ASSERT_TRUE(widget && widget->isVisible());
        const QPoint at = widget->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
    };
    const Popup popups[] = {
        {"the Kestrum menu", [&] { window.pressMenuTitle("kestrumMenu"); }},
        {"the Help menu", [&] { window.pressMenuTitle("helpMenu"); }},
        {"New Session", [&] { click(&area->tabBar().newSessionButton()); }},
        // Offered only where applications open folders (none here, mostly).
        {"the open-in menu",
         [&] {
             if (area->header().openMenu().menuButton().isEnabled())
                 click(&area->header().openMenu().menuButton());
         }},
        {"a repository's actions", [&] { click(visible(static_cast<RepositoryActionsMenu*>(nullptr))); }},
        {"a task row's context menu", [&] { contextMenu(taskRow()); }},
        {"a repository header's context menu",
         [&] { contextMenu(visible(static_cast<RepositoryHeader*>(nullptr))); }},
        {"the terminal's context menu", [&] { contextMenu(window.terminal->viewport()); }},
    };
    ShellInput shell;
    int index = 0;
    for (const Popup& popup : popups) {
        CloseWhenOpen escape;
        popup.open();
        if (!escape.closed() && !QApplication::activePopupWidget() && &popup == &popups[3])
            continue;
        EXPECT_TRUE(escape.closed()) << popup.what;
        QCoreApplication::processEvents();
        windowBackFromMenu(main);
        const QString marker = u"escape%1"_qs.arg(++index);
        shell.typeLine(marker);
        EXPECT_TRUE(shell.received(marker)) << "after Escape from " << popup.what;
        EXPECT_TRUE(window.terminal->hasFocus()) << "after Escape from " << popup.what;
        EXPECT_FALSE(window.bar().hasFocus()) << "after Escape from " << popup.what;
    }
    // A click elsewhere closes the menu bar's menu as Escape does.
    window.pressMenuTitle("kestrumMenu");
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QWidget* menu = QApplication::activePopupWidget();
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->mapFromGlobal(window.terminal->mapToGlobal(QPoint(20, 20))));
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    windowBackFromMenu(main);
    shell.typeLine(u"clicked"_qs);
    EXPECT_TRUE(shell.received(u"clicked"_qs));
}

// Space and Return reach "Quit Kestrum" only after the user moved to it: not after Escape, not in a
// menu the mouse left open, not in a menu the keyboard opened.
TEST(KeyboardFocus, SpaceAndReturnInTheKestrumMenuNeverQuit) {
    TerminalWindow window;
    ASSERT_TRUE(window.ready());
    int quits = 0;
    QObject::connect(window.fixture->action("quitAction"), &QAction::triggered, [&] { ++quits; });
    auto* menu = window.fixture->window.findChild<QMenu*>(u"kestrumMenu"_qs);
    QWidget& main = window.fixture->window;
    const auto closeAll = [&] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        windowBackFromMenu(main);
        if (window.bar().hasFocus())
            QTest::keyClick(&window.bar(), Qt::Key_Escape);
    };

    // Escape, then Space and Return.
    window.pressMenuTitle("kestrumMenu");
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    QTest::keyClick(focused, Qt::Key_Escape);
    windowBackFromMenu(main);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(focused, key);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0) << "after Escape";
    closeAll();

    // The menu left open.
    window.pressMenuTitle("kestrumMenu");
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Space})
        QTest::keyClick(focused, key);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0) << "in the open menu";
    closeAll();

    // Opened from the keyboard: Alt, then Down or Return on the bar's first title. No item is
    // highlighted, not even for a moment: a menu reports the item it highlights to assistive
    // technology as the focus.
    QAction* quit = window.fixture->action("quitAction");
    int quitHovered = 0;
    QObject::connect(menu, &QMenu::hovered, [&](QAction* action) { quitHovered += action == quit; });
    for (Qt::Key opener : {Qt::Key_Down, Qt::Key_Return}) {
        QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(focused, Qt::Key_Alt, Qt::AltModifier);
        ASSERT_TRUE(waitFor([&] { return window.bar().hasFocus(); }));
        QTest::keyClick(focused, opener);
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(menu->activeAction(), nullptr);
        EXPECT_EQ(quitHovered, 0) << "reported as the focus";
        EXPECT_TRUE(quit->isEnabled());
        QTest::keyClick(focused, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, 0) << "in the menu the keyboard opened";
        // Moving to it is a choice.
        QTest::keyClick(focused, Qt::Key_Down);
        EXPECT_EQ(menu->activeAction(), quit);
        EXPECT_EQ(quitHovered, 1);
        quitHovered = 0;
        closeAll();
    }
    EXPECT_TRUE(window.fixture->window.isVisible());
}

namespace {

// The items that menus told assistive technology had the focus, in order. Qt reports an item as the
// focus exactly where it says the item is hovered: every menu is listened to from its first event.
class MenuReports final : public QObject {
public:
    MenuReports() { qApp->installEventFilter(this); }
    ~MenuReports() override { qApp->removeEventFilter(this); }

    // What a screen reader would last have said of the menu: its item reported last.
    QString last(const QMenu& menu) const {
        for (auto it = m_reports.crbegin(); it != m_reports.crend(); ++it) {
            if (it->first == &menu)
                return it->second;
        }
        return {};
    }
    void clear() { m_reports.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent*) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && !m_heard.contains(menu)) {
            m_heard.insert(menu);
            connect(menu, &QMenu::hovered, this, [this, menu](QAction* action) {
                m_reports.append({menu, action->text()});
            });
            // A later menu may be made at its address.
            connect(menu, &QObject::destroyed, this, [this, menu] { m_heard.remove(menu); });
        }
        return false;
    }

private:
    QSet<const QMenu*> m_heard;
    QList<std::pair<const QMenu*, QString>> m_reports;
};

} // namespace

// Whichever way the keyboard opens a menu, assistive technology is told of the item it highlights
// and of no other: none while none is, and the first Down's item at once (a reader silent on that
// Down was told of it before it was highlighted).
TEST(KeyboardFocus, AMenuTheKeyboardOpensReportsOnlyTheItemItHighlights) {
    TerminalWindow window;
    ASSERT_TRUE(window.ready());
    QWidget& main = window.fixture->window;
    auto* area = main.findChild<MainTerminalView*>();
    ASSERT_TRUE(area);
    const auto taskRow = [&]() -> QWidget* {
        for (WorkspaceRow* row : main.findChildren<WorkspaceRow*>()) {
            if (row->model().task && row->isVisible())
                return row;
        }
        return nullptr;
    };
    const auto visible = [&]<typename Widget>(Widget*) -> QWidget* {
        for (Widget* widget : main.findChildren<Widget*>()) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return taskRow() && visible(static_cast<RepositoryActionsMenu*>(nullptr)); }));
    MenuReports reports;

    // Space on a menu button; the Menu key elsewhere (a keyboard context menu); Alt and an arrow on
    // the menu bar. (The open-in menu is offered only where applications open folders: not here.)
    const auto space = [](QWidget* button) {
        ASSERT_TRUE(button && button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused, Qt::Key_Space);
    };
    const auto menuKey = [](QWidget* widget) {
        ASSERT_TRUE(widget && widget->isVisible());
        widget->setFocus(Qt::TabFocusReason);
        const QPoint at = widget->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
    };
    const auto fromTheBar = [&](std::initializer_list<Qt::Key> keys) {
        window.terminal->setFocus();
        QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(focused, Qt::Key_Alt, Qt::AltModifier);
        ASSERT_TRUE(waitFor([&] { return window.bar().hasFocus(); }));
        for (Qt::Key key : keys)
            QTest::keyClick(focused, key);
    };
    const struct {
        const char* what;
        std::function<void()> open;
        QString atOpen;
        QString afterDown;
    } menus[] = {
        {"New Session", [&] { space(&area->tabBar().newSessionButton()); }, {}, u"Claude Code"_qs},
        // No application opens folders here: its one item is disabled.
        {"a repository's actions",
         [&] { space(visible(static_cast<RepositoryActionsMenu*>(nullptr))); },
         {},
         {}},
        {"a task row", [&] { menuKey(taskRow()); }, {}, u"Remove Task"_qs},
        {"a repository header",
         [&] { menuKey(visible(static_cast<RepositoryHeader*>(nullptr))); },
         {},
         u"Remove Repository..."_qs},
        {"the terminal", [&] { menuKey(window.terminal); }, {}, u"Select All"_qs},
        {"the Kestrum menu", [&] { fromTheBar({Qt::Key_Down}); }, {}, u"Quit Kestrum"_qs},
        {"the Window menu",
         [&] {
             fromTheBar({Qt::Key_Right, Qt::Key_Down});
         },
         u"Focus Next Pane"_qs, u"Focus Previous Pane"_qs},
    };
    for (const auto& menu : menus) {
        SCOPED_TRACE(menu.what);
        // A menu button's menu runs a loop of its own: what follows is done inside it.
        bool probed = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!shown || !shown->isVisible())
                return;
            probe.stop();
            QTest::qWait(50); // what the menu does once shown
            const QAction* highlighted = shown->activeAction();
            EXPECT_EQ(reports.last(*shown), highlighted ? highlighted->text() : QString()) << "at opening";
            EXPECT_EQ(highlighted ? highlighted->text() : QString(), menu.atOpen);
            reports.clear();
            QTest::keyClick(focused, Qt::Key_Down);
            QCoreApplication::processEvents();
            highlighted = shown->activeAction();
            EXPECT_EQ(highlighted ? highlighted->text() : QString(), menu.afterDown);
            EXPECT_EQ(reports.last(*shown), highlighted ? highlighted->text() : QString())
                << "after the first Down";
            shown->close();
            probed = true;
        });
        reports.clear();
        probe.start(10);
        menu.open();
        EXPECT_TRUE(waitFor([&] { return probed; }, 5000));
        probe.stop();
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        windowBackFromMenu(main);
        if (window.bar().hasFocus())
            QTest::keyClick(&window.bar(), Qt::Key_Escape);
    }
}

// Ctrl+Shift+N and Ctrl+Shift+P take the keyboard out of the terminal from pane to pane and back;
// Ctrl+Shift+PgDn and PgUp switch session tabs; every other key still reaches the program.
TEST(KeyboardFocus, PaneAndTabKeysLeaveTheTerminalWhileOtherKeysReachTheProgram) {
    TerminalWindow window(2);
    ASSERT_TRUE(window.ready());
    QWidget& main = window.fixture->window;
    auto* sidebar = main.findChild<SidebarView*>();
    auto* inspector = main.findChild<InspectorView*>();
    ASSERT_TRUE(sidebar && inspector);

    // The shell reads raw bytes into a file, one at a time.
    QTemporaryDir folder;
    const QString raw = folder.filePath(u"raw"_qs);
    QTest::keyClicks(focused, u"stty raw -echo; dd bs=1 of="_qs + raw + u" 2>/dev/null"_qs);
    QTest::keyClick(focused, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(raw); }));
    struct Key {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QByteArray bytes;
    };
    const Key keys[] = {
        {"Tab", Qt::Key_Tab, {}, "\t"},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z"},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, "\t"},
        {"Escape", Qt::Key_Escape, {}, "\x1b"},
        {"F6", Qt::Key_F6, {}, "\x1b[17~"},
        {"F10", Qt::Key_F10, {}, "\x1b[21~"},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, "\x1b[5;5~"},
        {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, "\x1b[6;5~"},
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, "\x0e"},
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, "\x10"},
        {"Alt+B", Qt::Key_B, Qt::AltModifier,
         "\x1b"
         "b"},
        {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "\x1b[1;6D"},
    };
    QByteArray expected;
    const auto received = [&] {
        QFile file(raw);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (const Key& key : keys) {
        expected += key.bytes;
        QTest::keyClick(focused, key.key, key.modifiers);
        EXPECT_TRUE(waitFor([&] { return received() == expected; }, 5000))
            << key.what << ": " << received().toHex(' ').toStdString();
        EXPECT_TRUE(window.terminal->hasFocus()) << key.what;
    }

    // Around the panes and back.
    const auto focusIn = [](const QWidget* pane) {
        return [pane] {
            const QWidget* focus = QApplication::focusWidget();
            return focus && pane->isAncestorOf(focus);
        };
    };
    const auto shortcut = [](Qt::Key key) {
        QTest::keyClick(focused, key, Qt::ControlModifier | Qt::ShiftModifier);
    };
    const auto onSelectedRow = [&] {
        const auto* row = qobject_cast<WorkspaceRow*>(QApplication::focusWidget());
        return row && row->model().workspaceId == window.rig.workspace().id();
    };
    const auto onTerminal = [&] { return window.terminal->hasFocus(); };
    const struct {
        Qt::Key key;
        std::function<bool()> arrived;
        const char* where;
    } moves[] = {
        {Qt::Key_N, focusIn(inspector), "inspector"}, {Qt::Key_N, onSelectedRow, "sidebar"},
        {Qt::Key_N, onTerminal, "terminal"},          {Qt::Key_P, onSelectedRow, "sidebar"},
        {Qt::Key_P, focusIn(inspector), "inspector"}, {Qt::Key_P, onTerminal, "terminal"},
    };
    for (const auto& move : moves) {
        shortcut(move.key);
        EXPECT_TRUE(waitFor(move.arrived)) << (move.key == Qt::Key_N ? "next: " : "previous: ") << move.where;
    }
    EXPECT_TRUE(received() == expected) << "the pane keys reached the program";

    // The tabs, around the ends; the shown terminal takes the keys.
    SessionRuntime* first = window.all[0];
    SessionRuntime* second = window.all[1];
    shortcut(Qt::Key_PageDown);
    EXPECT_TRUE(waitFor([&] { return second->terminalView()->hasFocus(); }));
    EXPECT_EQ(window.rig.state().selectedSessionId(), second->id());
    shortcut(Qt::Key_PageDown);
    EXPECT_TRUE(waitFor([&] { return first->terminalView()->hasFocus(); }));
    shortcut(Qt::Key_PageUp);
    EXPECT_TRUE(waitFor([&] { return window.rig.state().selectedSessionId() == second->id(); }));
    EXPECT_TRUE(received() == expected) << "the tab keys reached the program";

    // The keys are in the menu bar, where they can be found.
    for (const char* name :
         {"nextPaneAction", "previousPaneAction", "nextSessionAction", "previousSessionAction"}) {
        QAction* action = window.fixture->action(name);
        ASSERT_TRUE(action) << name;
        EXPECT_EQ(action->parent(), main.findChild<QMenu*>(u"windowMenu"_qs)) << name;
    }
}

// With the selected row's section collapsed, the pane keys reach the sidebar on that section's header,
// where Space opens the section: never on another control of the pane.
TEST(KeyboardFocus, PaneKeysReachACollapsedSelectionOnItsSectionsHeader) {
    TerminalWindow window(1, true);
    ASSERT_TRUE(window.ready());
    AppState& state = window.rig.state();
    auto* sidebar = window.fixture->window.findChild<SidebarView*>();
    auto* inspector = window.fixture->window.findChild<InspectorView*>();
    ASSERT_TRUE(sidebar && inspector);
    const RepositoryRecord repository = state.repositories().constFirst();
    ASSERT_EQ(state.selectedWorkspaceId(), window.rig.workspace().id());
    ASSERT_EQ(repository.mainWorkspaceId, window.rig.workspace().id());
    state.setRepositoryCollapsed(repository, true);
    ASSERT_TRUE(waitFor([&] { return sidebar->section(repository.id)->rowCount() == 0; }));

    const auto onHeader = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus == sidebar->list()->headerWidget(repository.id);
    };
    const auto inInspector = [&] { return inspector->isAncestorOf(QApplication::focusWidget()); };
    const struct {
        Qt::Key key;
        std::function<bool()> arrived;
        const char* where;
    } moves[] = {
        {Qt::Key_P, onHeader, "previous from the terminal"},
        {Qt::Key_P, inInspector, "previous from the sidebar"},
        {Qt::Key_N, onHeader, "next from the inspector"},
    };
    for (const auto& move : moves) {
        QTest::keyClick(focused, move.key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(waitFor(move.arrived)) << move.where;
    }
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return !state.repositories().constFirst().isCollapsed; }));
    EXPECT_FALSE(QApplication::activeModalWidget()) << "Space opened a dialog";
}

// Tab walks the whole window once in reading order, pane by pane (sidebar, session area, inspector),
// with the list of repositories and the session tabs as one stop each and no stop that shows nothing;
// Shift+Tab walks exactly the same stops back. The terminal keeps Tab for its program.
TEST(KeyboardFocus, TabWalksTheWindowInReadingOrderAndShiftTabWalksItBack) {
    TerminalWindow window(2, true);
    ASSERT_TRUE(window.ready());
    QWidget& main = window.fixture->window;
    auto* sidebar = main.findChild<SidebarView*>();
    auto* area = main.findChild<MainTerminalView*>();
    auto* inspector = main.findChild<InspectorView*>();
    ASSERT_TRUE(sidebar && area && inspector);
    ASSERT_EQ(window.rig.state().repositories().size(), 2);
    ASSERT_TRUE(waitFor([&] { return area->tabBar().tabs().size() == 2 && sidebar->sectionCount() == 2; }));

    const auto describe = [&](const QWidget* widget) -> QString {
        QString pane = sidebar->isAncestorOf(widget)     ? u"sidebar"_qs
                       : area->isAncestorOf(widget)      ? u"session area"_qs
                       : inspector->isAncestorOf(widget) ? u"inspector"_qs
                                                         : u"outside"_qs;
        return pane + u' ' + QString::fromLatin1(widget->metaObject()->className()) + u' ' +
               widget->objectName();
    };
    // From the terminal the pane key enters the inspector; Tab then walks around to the terminal.
    QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return inspector->isAncestorOf(QApplication::focusWidget()); }));
    QList<QWidget*> forward{QApplication::focusWidget()};
    for (int step = 0; step < 200 && forward.last() != window.terminal; ++step) {
        QTest::keyClick(focused, Qt::Key_Tab);
        forward.append(QApplication::focusWidget());
    }
    ASSERT_EQ(forward.last(), window.terminal);
    QStringList walked;
    for (const QWidget* widget : forward)
        walked.append(describe(widget));
    const std::string order = walked.join(u"\n"_qs).toStdString();
    EXPECT_EQ(QSet<QWidget*>(forward.begin(), forward.end()).size(), forward.size()) << order;

    // Pane by pane, each once, and the panes in reading order after the inspector.
    QStringList panes;
    for (const QString& place : walked) {
        const QString pane =
            place.section(u' ', 0, 0) == u"session"_qs ? u"session area"_qs : place.section(u' ', 0, 0);
        if (panes.isEmpty() || panes.last() != pane)
            panes.append(pane);
    }
    EXPECT_EQ(panes, (QStringList{u"inspector"_qs, u"sidebar"_qs, u"session area"_qs})) << order;
    int inList = 0;
    int tabs = 0;
    for (const QWidget* widget : forward) {
        EXPECT_FALSE(qobject_cast<const QScrollArea*>(widget) && widget != sidebar->list())
            << "an empty stop: " << order;
        inList += sidebar->list()->isAncestorOf(widget) || widget == sidebar->list();
        tabs += area->tabBar().strip().isAncestorOf(widget);
    }
    EXPECT_EQ(inList, 1) << order;
    EXPECT_EQ(tabs, 1) << order;
    EXPECT_TRUE(forward.contains(sidebar->addButton())) << order;
    EXPECT_TRUE(forward.contains(&area->tabBar().newSessionButton())) << order;
    // The session area from top to bottom: the header (its open-in buttons where applications open
    // folders), then the tabs, then the terminal.
    QWidget& openIn = area->header().openMenu().menuButton();
    EXPECT_EQ(forward.contains(&openIn), openIn.isEnabled()) << order;
    EXPECT_LT(forward.indexOf(&area->tabBar().newSessionButton()), forward.indexOf(window.terminal)) << order;
    if (openIn.isEnabled()) {
        EXPECT_LT(forward.indexOf(&openIn), forward.indexOf(&area->tabBar().newSessionButton())) << order;
    }

    // Back from the stop before the terminal: the same stops in reverse, then on to the terminal.
    const qsizetype last = forward.size() - 2;
    forward[last]->setFocus(Qt::BacktabFocusReason);
    QList<QWidget*> backward{QApplication::focusWidget()};
    for (qsizetype step = 0; step < last + 1; ++step) {
        QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
        backward.append(QApplication::focusWidget());
    }
    QList<QWidget*> expected(forward.rbegin() + 1, forward.rend());
    expected.append(window.terminal);
    QStringList walkedBack;
    for (const QWidget* widget : backward)
        walkedBack.append(widget ? describe(widget) : u"nothing"_qs);
    EXPECT_EQ(backward, expected) << walkedBack.join(u"\n"_qs).toStdString() << "\n--- forward:\n" << order;
}

// Tab reaches every control of the inspector: the copy buttons of an observed repository's row and of
// the session's details, and on the Changes tab the list, whose keys then scroll it.
TEST(KeyboardFocus, TabReachesTheCopyButtonsAndTheChangesList) {
    TerminalWindow window;
    ASSERT_TRUE(window.ready());
    makeObservedChanges(window.rig);
    QWidget& main = window.fixture->window;
    auto* inspector = main.findChild<InspectorView*>();
    ASSERT_TRUE(inspector);
    const auto copyButtons = [&] {
        QList<QWidget*> shown;
        for (CopyButton* button : inspector->findChildren<CopyButton*>()) {
            if (button->isVisible())
                shown.append(button);
        }
        return shown;
    };
    ASSERT_TRUE(waitFor([&] { return copyButtons().size() >= 3; }));
    // Around the window from the picker back to it.
    const auto walk = [&] {
        QWidget* start = inspector->picker().segment(inspector->picker().currentIndex());
        start->setFocus(Qt::TabFocusReason);
        QList<QWidget*> stops{start};
        for (int step = 0; step < 200; ++step) {
            QTest::keyClick(focused, Qt::Key_Tab);
            if (QApplication::focusWidget() == start || QApplication::focusWidget() == window.terminal)
                break;
            stops.append(QApplication::focusWidget());
        }
        return stops;
    };
    QList<QWidget*> stops = walk();
    QStringList names;
    for (QWidget* button : copyButtons()) {
        names.append(button->accessibleName());
        EXPECT_TRUE(stops.contains(button)) << button->accessibleName().toStdString();
    }
    for (const QString& name : {u"Copy Branch"_qs, u"Copy Path"_qs, u"Copy Worktree Name"_qs})
        EXPECT_TRUE(names.contains(name))
            << name.toStdString() << " in " << names.join(u", "_qs).toStdString();

    inspector->selectTab(InspectorTab::changes);
    DiffSectionList& list = inspector->changesView().list();
    ASSERT_TRUE(waitFor([&] { return list.isVisible() && list.contentHeight() > 0; }));
    stops = walk();
    ASSERT_TRUE(stops.contains(&list));
    list.setFocus(Qt::TabFocusReason);
    list.setPosition(0);
    QTest::keyClick(focused, Qt::Key_End);
    EXPECT_EQ(list.position(), list.maximumPosition());
}

// With troubleshooting controls on, the Activity tab's list of events is one stop of the Tab order,
// also with an event opened (its payload, text to select, is no stop), and Tab or Shift+Tab from that
// payload goes on as from the list.
TEST(KeyboardFocus, TabReachesTheActivityListAsOneStop) {
    TerminalWindow window;
    ASSERT_TRUE(window.ready());
    AppSettingsDocument settings = window.rig.state().appSettings();
    settings.enableTroubleshootingControls = true;
    AppStateCoreTestAccess::setAppSettings(window.rig.state(), settings);
    for (const QString& name : {u"session-start"_qs, u"pre-tool-use"_qs, u"stop"_qs}) {
        HookEvent event;
        event.id = QUuid::createUuid();
        event.name = name;
        event.timestamp = QDateTime::currentDateTimeUtc();
        event.appSessionId = window.session->id();
        event.rawJson = u"{\"tool_name\": \"Bash\"}"_qs;
        window.rig.state().record(event);
    }
    auto* inspector = window.fixture->window.findChild<InspectorView*>();
    ASSERT_TRUE(inspector);
    ASSERT_TRUE(waitFor([&] { return inspector->picker().segments().size() == 3; }));
    inspector->selectTab(InspectorTab::activity);
    const auto list = [&]() -> ActivityListView* {
        ActivityView* activity = inspector->activityView();
        return activity && activity->list()->isVisible() && activity->model().rowCount() == 3
                   ? activity->list()
                   : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return list() != nullptr; }));
    inspector->activityView()->setExpanded(1, true);
    WrappedTextView* body = inspector->activityView()->body(1);
    ASSERT_TRUE(body && waitFor([&] { return body->isVisible(); }));

    QWidget* picker = inspector->picker().segment(inspector->picker().currentIndex());
    picker->setFocus(Qt::TabFocusReason);
    QList<QWidget*> stops{picker};
    // On around the window to the terminal, which keeps Tab for its program.
    for (int step = 0; step < 200 && QApplication::focusWidget() != window.terminal; ++step) {
        QTest::keyClick(focused, Qt::Key_Tab);
        stops.append(QApplication::focusWidget());
    }
    ASSERT_EQ(QApplication::focusWidget(), window.terminal);
    ASSERT_GE(stops.size(), 3);
    EXPECT_EQ(stops[1], list()) << "the list follows the tabs";
    EXPECT_EQ(stops.count(list()), 1);
    EXPECT_FALSE(stops.contains(body));

    // Clicked into the payload (as text to copy), then Shift+Tab: back from the list, to the tabs.
    body->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(body->hasFocus());
    QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), picker);
}

// In the session tab strip the arrows move from control to control of the tabs (a tab, then its close
// button), Home and End to the first and the last tab, without choosing one; Space chooses the tab the
// keyboard is on, and Tab leaves the strip.
TEST(KeyboardFocus, ArrowsMoveInsideTheSessionTabStripAndTabLeavesIt) {
    TerminalWindow window(3);
    ASSERT_TRUE(window.ready());
    auto* area = window.fixture->window.findChild<MainTerminalView*>();
    ASSERT_TRUE(area);
    SessionTabBar& bar = area->tabBar();
    ASSERT_TRUE(waitFor([&] { return bar.tabs().size() == 3; }));
    const QList<SessionTab*> tabs = bar.tabs();
    ASSERT_EQ(window.rig.state().selectedSessionId(), window.all[0]->id());

    // Back from New Session: the strip, at the selected tab.
    bar.newSessionButton().setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(tabs[0]->selectButton().hasFocus());
    const struct {
        Qt::Key key;
        QWidget* reached;
    } steps[] = {
        {Qt::Key_Right, &tabs[0]->closeButton()}, {Qt::Key_Right, &tabs[1]->selectButton()},
        {Qt::Key_Left, &tabs[0]->closeButton()},  {Qt::Key_End, &tabs[2]->selectButton()},
        {Qt::Key_Right, &tabs[2]->closeButton()}, {Qt::Key_Right, &tabs[2]->closeButton()},
        {Qt::Key_Home, &tabs[0]->selectButton()}, {Qt::Key_Left, &tabs[0]->selectButton()},
        {Qt::Key_Down, &tabs[0]->closeButton()},  {Qt::Key_Up, &tabs[0]->selectButton()},
        {Qt::Key_Right, &tabs[0]->closeButton()}, {Qt::Key_Right, &tabs[1]->selectButton()},
    };
    int index = 0;
    for (const auto& step : steps) {
        QTest::keyClick(focused, step.key);
        EXPECT_TRUE(step.reached->hasFocus())
            << "step " << index << ": on " << QApplication::focusWidget()->objectName().toStdString();
        ++index;
    }
    EXPECT_EQ(window.rig.state().selectedSessionId(), window.all[0]->id()) << "moving chose nothing";
    EXPECT_TRUE(window.terminal->isVisible());

    // Tab leaves the strip for New Session.
    QTest::keyClick(focused, Qt::Key_Tab);
    EXPECT_TRUE(bar.newSessionButton().hasFocus());

    // Space chooses the tab the keyboard is on; its terminal takes the keys.
    tabs[1]->selectButton().setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return window.all[1]->terminalView()->hasFocus(); }));
    EXPECT_EQ(window.rig.state().selectedSessionId(), window.all[1]->id());
}

// After one of Kestrum's dialogs closes, and at launch, the keyboard goes to the shown terminal, else
// to the selected row.
TEST(KeyboardFocus, TheKeyboardReturnsToWhereTheUserWorks) {
    TerminalWindow window;
    ASSERT_TRUE(window.ready());
    QWidget& main = window.fixture->window;
    QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_FALSE(window.terminal->hasFocus());
    window.fixture->action("aboutAction")->trigger();
    QWidget* about = window.fixture->about.window();
    ASSERT_TRUE(about && QTest::qWaitForWindowExposed(about));
    QApplication::setActiveWindow(about);
    about->close();
    EXPECT_TRUE(
        waitFor([&] { return window.terminal->hasFocus() && QApplication::activeWindow() == &main; }));

    // Without a live session: the selected row.
    SessionRuntime* historical = AppStateCoreTestAccess::addSession(
        window.rig.state(), window.rig.workspace().id(), QDateTime::currentDateTimeUtc(),
        SessionKind::claudeCode, SessionState::stopped, true);
    window.rig.state().selectSession(historical->id());
    window.fixture->window.focusWorkAreaAfterPass();
    EXPECT_TRUE(waitFor([&] {
        const auto* row = qobject_cast<WorkspaceRow*>(QApplication::focusWidget());
        return row && row->model().workspaceId == window.rig.workspace().id();
    }));
}

// A click on a tab, a tab's close button, the header, a menu or an inspector control leaves the
// keyboard with the shown terminal, or gives it back from the find field: what is typed next
// reaches the session's shell.
TEST(KeyboardFocus, ClicksOnControlsLeaveTheKeysWithTheShownTerminal) {
    SessionTestRig rig;
    SessionRuntime* session = rig.createSession(SessionKind::terminal);
    ASSERT_TRUE(session);
    KestrumTerminalView* terminal = session->terminalView();
    ASSERT_TRUE(waitFor([&] { return terminal->isProcessRunning(); }));
    // A second tab that closes at once.
    SessionRuntime* historical =
        AppStateCoreTestAccess::addSession(rig.state(), rig.workspace().id(), QDateTime::currentDateTimeUtc(),
                                           SessionKind::claudeCode, SessionState::stopped, true);
    const QUuid historicalId = historical->id(); // the runtime goes with its tab
    rig.state().selectSession(session->id());
    MainWindowFixture fixture(rig.state());
    QApplication::setActiveWindow(&fixture.window);
    ASSERT_TRUE(waitFor([&] { return terminal->window() == &fixture.window && terminal->hasFocus(); }));

    auto* area = fixture.window.findChild<MainTerminalView*>();
    auto* inspector = fixture.window.findChild<InspectorView*>();
    ASSERT_TRUE(area && inspector);
    SessionTabBar& bar = area->tabBar();
    const auto overview = [&] { return inspector->overviewView(); };
    ASSERT_TRUE(
        waitFor([&] { return bar.tab(historical->id()) && overview() && overview()->sessionDetails(); }));

    struct Click {
        const char* what;
        std::function<QWidget*()> widget;
        bool opensMenu = false;
    };
    const Click clicks[] = {
        {"the selected tab", [&] { return &bar.tab(session->id())->selectButton(); }},
        {"the free part of the tab bar", [&] { return &bar; }},
        {"another tab's close button", [&] { return &bar.tab(historical->id())->closeButton(); }},
        {"the header", [&] { return &area->header(); }},
        {"the New Session menu", [&] { return static_cast<QWidget*>(&bar.newSessionButton()); }, true},
        {"the inspector's Changes segment", [&] { return inspector->picker().segment(1); }},
        {"the inspector's Overview segment", [&] { return inspector->picker().segment(0); }},
        {"the session details", [&] { return &overview()->sessionDetails()->disclosure().header(); }},
        {"the refresh button", [&] { return static_cast<QWidget*>(&overview()->refreshControls()); }},
        {"the inspector's free space", [&] { return static_cast<QWidget*>(overview()->widget()); }},
    };
    ShellInput shell;
    int index = 0;
    for (const Click& click : clicks) {
        QWidget* widget = click.widget();
        ASSERT_TRUE(widget && widget->isVisible()) << click.what;
        std::optional<CloseWhenOpen> menu;
        if (click.opensMenu)
            menu.emplace(CloseWhenOpen::How::close);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
        QCoreApplication::processEvents();
        if (menu) {
            EXPECT_TRUE(menu->closed()) << click.what;
            windowBackFromMenu(fixture.window);
        }
        const QString marker = u"click%1"_qs.arg(++index);
        shell.typeLine(marker);
        EXPECT_TRUE(shell.received(marker)) << "after a click on " << click.what;
        EXPECT_TRUE(terminal->hasFocus()) << "after a click on " << click.what;
    }
    EXPECT_FALSE(rig.state().session(historicalId)) << "the close button closed its tab";
    EXPECT_EQ(inspector->selectedTab(), InspectorTab::overview);
    EXPECT_TRUE(clickFocusOffenders(fixture.window).isEmpty())
        << clickFocusOffenders(fixture.window).join(u", "_qs).toStdString();

    // The find field takes the keys; a click on the tab gives them back to the shell.
    QTest::keyClick(focused, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto* field = terminal->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    QTest::keyClicks(focused, u"needle"_qs);
    EXPECT_EQ(field->text(), u"needle"_qs);
    QTest::mouseClick(&bar.tab(session->id())->selectButton(), Qt::LeftButton);
    shell.typeLine(u"back"_qs);
    EXPECT_TRUE(shell.received(u"back"_qs));
    EXPECT_EQ(field->text(), u"needle"_qs);
}

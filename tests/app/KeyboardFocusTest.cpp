#include "MainWindowFixture.h"

#include "support/AppStateCoreTestAccess.h"
#include "support/SessionTestRig.h"

#include "terminal/KestrumTerminalView.h"
#include "views/inspector/InspectorView.h"
#include "views/inspector/SegmentedControl.h"
#include "views/inspector/activity/WrappedTextView.h"
#include "views/inspector/changes/DiffSectionView.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/OverviewColumn.h"
#include "views/inspector/overview/RefreshControls.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/session/WorkspaceHeader.h"
#include "views/session/WorkspaceOpenMenu.h"
#include "views/sidebar/RepositoryHeader.h"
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

// Closes the menu a click opened: its nested loop would otherwise keep the click from returning.
void closeMenuSoon() {
    QTimer::singleShot(100, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
}

// Presses Escape in the next popup that opens (also inside the nested loop of a menu button).
class EscapeWhenOpen {
public:
    EscapeWhenOpen() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup)
                return;
            m_timer.stop();
            m_opened = true;
            QTest::keyClick(focused, Qt::Key_Escape);
            m_closed = !popup->isVisible();
        });
        m_timer.start(10);
    }
    bool escaped() const {
        return waitFor([this] { return m_opened; }, 5000) && m_closed;
    }

private:
    QTimer m_timer;
    bool m_opened = false;
    bool m_closed = false;
};

// The offscreen platform leaves the keyboard with a closed menu's window, where an X server never
// gives it to a menu: back to the window the menu was above.
void windowBackFromMenu(QWidget& window) {
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus != window.windowHandle() && !focus->isVisible()) {
        window.activateWindow();
        waitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); });
    }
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
        EscapeWhenOpen escape;
        popup.open();
        if (!escape.escaped() && !QApplication::activePopupWidget() && &popup == &popups[3])
            continue;
        EXPECT_TRUE(escape.escaped()) << popup.what;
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

    // Opened from the keyboard: Alt, then Return on the bar's first title.
    QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(focused, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return window.bar().hasFocus(); }));
    QTest::keyClick(focused, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_NE(menu->activeAction(), window.fixture->action("quitAction"));
    QTest::keyClick(focused, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0) << "in the menu the keyboard opened";
    // Moving to it is a choice.
    QTest::keyClick(focused, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), window.fixture->action("quitAction"));
    closeAll();
    EXPECT_TRUE(window.fixture->window.isVisible());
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
        if (click.opensMenu)
            closeMenuSoon();
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
        QCoreApplication::processEvents();
        const QString marker = u"click%1"_qs.arg(++index);
        shell.typeLine(marker);
        EXPECT_TRUE(shell.received(marker)) << "after a click on " << click.what;
        EXPECT_TRUE(terminal->hasFocus()) << "after a click on " << click.what;
    }
    EXPECT_FALSE(rig.state().session(historical->id())) << "the close button closed its tab";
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

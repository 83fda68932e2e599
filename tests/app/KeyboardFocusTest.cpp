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
#include "views/inspector/overview/SessionDetailsDisclosure.h"
#include "views/session/MainTerminalView.h"
#include "views/session/SessionTabBar.h"
#include "views/session/WorkspaceHeader.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>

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

} // namespace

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

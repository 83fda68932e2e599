#include "app/MainWindow.h"

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/FrameFit.h"
#include "app/UpdateService.h"
#include "views/kit/MenuKeyboardGuard.h"
#include "views/kit/PlainText.h"
#include "views/window/ContentView.h"
#include "views/window/WindowRefreshCoordinator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace kestrum {

namespace {

const QKeySequence quitKey(Qt::CTRL | Qt::SHIFT | Qt::Key_Q);

// Kestrum's own keys are Ctrl+Shift ones: a terminal cannot send Ctrl+Shift and a letter apart from
// Ctrl and the letter, and common terminals use Ctrl+Shift+PgUp/PgDn for their own tabs too.
struct WindowKey {
    const char* name;
    const char* text;
    QKeyCombination key;
    // A plain function, not a pointer to member: GCC 12's vptr check makes a call through one of those,
    // from a lambda, run on a stale register instead of the object.
    void (*run)(ContentView& content);
};
const WindowKey windowKeys[] = {
    {"nextPaneAction", "Focus Next Pane", Qt::CTRL | Qt::SHIFT | Qt::Key_N,
     [](ContentView& content) { content.focusAdjacentPane(true); }},
    {"previousPaneAction", "Focus Previous Pane", Qt::CTRL | Qt::SHIFT | Qt::Key_P,
     [](ContentView& content) { content.focusAdjacentPane(false); }},
    {"nextSessionAction", "Show Next Session", Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown,
     [](ContentView& content) { content.showAdjacentSession(true); }},
    {"previousSessionAction", "Show Previous Session", Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp,
     [](ContentView& content) { content.showAdjacentSession(false); }},
};

} // namespace

MainWindow::MainWindow(AppDelegate& delegate, UpdateService& updates, AboutWindowController& about,
                       QWidget* parent)
    : QMainWindow(parent), m_delegate(&delegate) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kestrum"));
    // Set here, the window manager is told (WM_NORMAL_HINTS) and keeps to it.
    setMinimumWidth(minimumWindowWidth);
    buildMenus(updates, about);
    connect(&updates, &UpdateService::checkFinished, this, &MainWindow::showUpdateResult);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // The content's views hold the refresh: they go first. Their dialogs close as they go, and this
    // window must not hand the keyboard to views half gone.
    m_content = nullptr;
    delete takeCentralWidget();
}

void MainWindow::showState(AppState& state) {
    if (m_content)
        return;
    m_refresh = std::make_unique<WindowRefreshCoordinator>(state);
    m_content = new ContentView(state, *m_refresh, this);
    setCentralWidget(m_content);
}

void MainWindow::resizeToDefault() {
    QSize size = defaultSize;
    if (const QScreen* current = screen()) {
        const QSize available = FrameFit::availableArea(*current).size();
        size = size.boundedTo(available);
        setMinimumWidth(std::min(minimumWindowWidth, available.width()));
    }
    resize(size);
    // The window manager's frame comes on top of that size.
    FrameFit::keepInScreen(*this);
}

void MainWindow::buildMenus(UpdateService& updates, AboutWindowController& about) {
    QMenu* application = menuBar()->addMenu(QStringLiteral("Kestrum"));
    application->setObjectName(QStringLiteral("kestrumMenu"));
    QAction* checkForUpdates = application->addAction(QStringLiteral("Check for Updates…"));
    checkForUpdates->setObjectName(QStringLiteral("checkForUpdatesAction"));
    checkForUpdates->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &UpdateService::canCheckForUpdatesChanged, checkForUpdates, &QAction::setEnabled);
    connect(checkForUpdates, &QAction::triggered, &updates, &UpdateService::checkForUpdates);
    application->addSeparator();
    QAction* quit = application->addAction(QStringLiteral("Quit Kestrum"));
    quit->setObjectName(QStringLiteral("quitAction"));
    // Ctrl+Shift: the terminal keeps every single-Ctrl key for its program, so a single-Ctrl
    // shortcut would fire only while the focus happens to be elsewhere.
    quit->setShortcut(quitKey);
    // It ends every session: the keyboard reaches it only by moving to it.
    MenuKeyboardGuard::keepBack(*quit);
    connect(quit, &QAction::triggered, this, &MainWindow::quit);

    QMenu* window = menuBar()->addMenu(QStringLiteral("Window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    for (const WindowKey& key : windowKeys) {
        if (&key == &windowKeys[2])
            window->addSeparator();
        QAction* action = window->addAction(QString::fromLatin1(key.text));
        action->setObjectName(QString::fromLatin1(key.name));
        action->setShortcut(QKeySequence(key.key));
        connect(action, &QAction::triggered, this, [this, run = key.run] {
            if (m_content)
                run(*m_content);
        });
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* aboutAction = help->addAction(QStringLiteral("About Kestrum"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction, &QAction::triggered, this, [this, &about] { about.show(this); });
}

void MainWindow::showUpdateResult(const UpdateCheckResult& result) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("updateResult"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Check for Updates"));
    const bool failed = result.outcome == UpdateCheckResult::Outcome::failed;
    box->setIcon(failed ? QMessageBox::Warning : QMessageBox::Information);
    setPlainTexts(*box, result.message(), result.error);
    if (result.outcome == UpdateCheckResult::Outcome::available && result.page.isValid()) {
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("openDownloadPageButton"));
        box->addButton(QMessageBox::Close);
        box->setDefaultButton(open);
        const QUrl page = result.page;
        connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
    } else {
        box->setDefaultButton(box->addButton(QMessageBox::Ok));
    }
    box->open();
}

void MainWindow::focusWorkAreaAfterPass() {
    if (!m_refresh)
        return;
    focusWorkAreaAtPass();
    m_refresh->schedule();
}

void MainWindow::focusWorkAreaAtPass() {
    connect(
        m_refresh.get(), &WindowRefresh::pass, this,
        [this] {
            // A window still open over this one keeps the keyboard.
            if (!m_content || !isVisible() || QApplication::activeModalWidget())
                return;
            const QWidget* active = QApplication::activeWindow();
            if (active && active != this)
                return;
            // A window manager may give the keys back while the folder chooser's own loop still blocks
            // this window: the window system then has it focused, the widgets none.
            if (!active && QGuiApplication::focusWindow() == windowHandle())
                QApplication::setActiveWindow(this);
            activateWindow();
            // The pass that shows a newly chosen repository selected comes later.
            if (!m_content->returnKeyboard())
                focusWorkAreaAtPass();
        },
        Qt::SingleShotConnection);
}

void MainWindow::quit() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            break;
    }
    // Modal dialogs over the window, the topmost first; the quit question itself stays open.
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (m_delegate && dialog == m_delegate->quitAlert())
            return;
        dialog->reject();
        if (dialog->isVisible())
            break;
    }
    close();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && widget != this && isVisible() && type != Qt::Popup && type != Qt::ToolTip &&
            type != Qt::SplashScreen && !widget->testAttribute(Qt::WA_DontShowOnScreen)) {
            // Aimed while this window is still inactive, the keyboard comes back straight there,
            // not first to the control that opened the dialog.
            if (m_content && !isActiveWindow())
                m_content->returnKeyboard();
            focusWorkAreaAfterPass();
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !isVisible())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (QKeySequence(key->keyCombination()) != quitKey)
        return false;
    // In this window the menu's shortcut answers.
    if (static_cast<QWidget*>(watched)->window() == this)
        return false;
    quit();
    return true;
}

QWidget* MainWindow::blockingDialog() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this || !modal->isVisible())
        return nullptr;
    if (modal->windowModality() == Qt::ApplicationModal)
        return modal;
    // A window-modal dialog over this window, or over one of its own dialogs.
    for (const QWidget* over = modal; over;) {
        const QWidget* parent = over->parentWidget();
        over = parent ? parent->window() : nullptr;
        if (over == this)
            return modal;
    }
    return nullptr;
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // A click on the window while a sheet blocks it activates the window (the window manager does,
        // or Qt itself without one), whose widgets take no keys then: typed keys and Escape would be
        // lost until the sheet is clicked. The sheet takes the activation back.
        if (blockingDialog()) {
            QTimer::singleShot(0, this, [this] {
                if (QWidget* dialog = blockingDialog(); dialog && isActiveWindow()) {
                    dialog->raise();
                    dialog->activateWindow();
                }
            });
        }
        if (m_content)
            m_content->keyboardOnActivation();
    }
    return QMainWindow::event(event);
}

bool MainWindow::focusNextPrevChild(bool next) {
    if (m_content && m_content->moveFocus(next))
        return true;
    return QMainWindow::focusNextPrevChild(next);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || (windowState() & Qt::WindowMinimized))
        return;
    // A window manager that minimised a sheet on its own gives it back with the window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != this && top->isVisible() && top->isModal() && (top->windowState() & Qt::WindowMinimized) &&
            top->parentWidget() && top->parentWidget()->window() == this) {
            top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
            top->raise();
            top->activateWindow();
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_delegate && !m_delegate->shouldCloseMainWindow()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace kestrum

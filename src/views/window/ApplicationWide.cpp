#include "views/window/ApplicationWide.h"

#include "platform/DialogDecorations.h"
#include "terminal/TerminalAccessible.h"
#include "views/inspector/activity/ActivityListAccessible.h"
#include "views/inspector/changes/DiffSectionAccessible.h"
#include "views/kit/AccessibleItem.h"
#include "views/kit/FocusRing.h"
#include "views/kit/MenuKeyboardGuard.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace kestrum {

namespace {

// Sheets, alerts, the folder chooser and About get a title bar with a close button only; asked on
// show, before the window manager maps them.
class DialogTitleBars final : public QObject {
public:
    explicit DialogTitleBars(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowType() == Qt::Dialog && widget->windowHandle())
            platform::offerCloseOnly(*widget->windowHandle());
        return false;
    }
};

} // namespace

void installApplicationWide() {
    // The filters are the application's children, so this marks the application that has them.
    static QPointer<MenuKeyboardGuard> installed;
    if (installed || !qApp)
        return;
    installed = new MenuKeyboardGuard(qApp);
    new DialogTitleBars(qApp);
    FocusRing::followInputMode();
    TerminalAccessible::install();
    AccessibleItem::install();
    ActivityListAccessible::install();
    DiffSectionAccessible::install();
}

} // namespace kestrum

#include "views/kit/MessageBoxLayout.h"

#include "views/kit/KestrumFonts.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace kestrum {

namespace {

constexpr int headingSize = 13;
constexpr const char* fittedProperty = "kestrumFittedMessageBox";

// Gives the default button the keyboard as the box shows, before the dialog's own choice, which
// would leave it on the box itself when the first focusable child is not a push button.
class DefaultButtonFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto* box = static_cast<QMessageBox*>(parent());
            if (QPushButton* button = box->defaultButton())
                button->setFocus(Qt::ActiveWindowFocusReason);
        }
        return false;
    }
};

} // namespace

void fitMessageBox(QMessageBox& box) {
    if (auto* heading = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        heading->setFont(KestrumFonts::system(headingSize, QFont::DemiBold));
    // Without an icon Qt still indents the texts by a fixed spacer beside them, an empty gutter: the
    // spacer goes and the texts take the whole width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (box.icon() == QMessageBox::NoIcon && grid) {
        for (int index = grid->count() - 1; index >= 0; --index) {
            if (QSpacerItem* spacer = grid->itemAt(index)->spacerItem()) {
                grid->removeItem(spacer);
                delete spacer;
            }
        }
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto* text = box.findChild<QLabel*>(QString::fromLatin1(name));
            const int index = text ? grid->indexOf(text) : -1;
            if (index < 0)
                continue;
            int row = 0;
            int column = 0;
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            if (column == 0)
                continue;
            grid->removeWidget(text);
            grid->addWidget(text, row, 0, rowSpan, grid->columnCount());
        }
    }
    if (!box.property(fittedProperty).toBool()) {
        box.setProperty(fittedProperty, true);
        box.installEventFilter(new DefaultButtonFocus(&box));
    }
}

} // namespace kestrum

/*
 * Checks how controls look under the Kestrum style. It covers contrast of the focus ring and
 * control edges against the window's surfaces, the ring appearing only for keyboard focus, one
 * shared button shape, visible edges on fields, check boxes and menus, and message box layout.
 * luminance and contrast follow the WCAG relative-luminance and contrast-ratio formulas, and 3.0
 * is the minimum ratio every check asks for. backgrounds lists the five window surfaces that most
 * checks loop over.
 */
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace kestrum;
using namespace kestrum::viewtest;

namespace {

qreal luminance(const QColor& color) {
    const auto channel = [](qreal value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// Adding 0.05 to each luminance keeps the ratio finite. White against black gives 1.05 / 0.05 =
// 21, and max/min makes the order of the arguments irrelevant.
qreal contrast(const QColor& a, const QColor& b) {
    const qreal first = luminance(a) + 0.05;
    const qreal second = luminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

QList<QColor> backgrounds() {
    return {KestrumTheme::appBackground(), KestrumTheme::sidebarBackground(), KestrumTheme::panelBackground(),
            KestrumTheme::elevatedBackground(), KestrumTheme::terminalBackground()};
}

} // namespace

// The ring's outer line stands out from every surface of the window, and against any fill a control
// has, one of its two lines does; control edges stand out from every surface too.
TEST(ControlLook, RingAndEdgesHaveAtLeastThreeToOneAgainstWhatIsBesideThem) {
    for (const QColor& surface : backgrounds()) {
        EXPECT_GE(contrast(FocusRing::outerColor(), surface), 3.0) << describe(surface);
        EXPECT_GE(contrast(KestrumStyle::edgeColor(), surface), 3.0) << describe(surface);
    }
    // Fills add the accent colours and a 12% signal-orange tint blended onto the sidebar
    // background.
    QList<QColor> fills = backgrounds();
    fills << KestrumTheme::signalOrange() << KestrumTheme::errorCoral() << KestrumTheme::worktreeTeal()
          << KestrumTheme::warmPaper()
          << blended(KestrumTheme::withOpacity(KestrumTheme::signalOrange(), 0.12),
                     KestrumTheme::sidebarBackground());
    for (const QColor& fill : fills) {
        // Only the stronger of the ring's outer and inner lines needs to reach 3:1 against each
        // fill.
        EXPECT_GE(std::max(contrast(FocusRing::outerColor(), fill), contrast(FocusRing::innerColor(), fill)),
                  3.0)
            << describe(fill);
    }
}

// Every control draws the ring when it takes the keyboard by Tab, and none after a click.
TEST(ControlLook, TheRingShowsForKeyboardFocusOnly) {
    useKestrumTheme();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* neutral = new QLabel(QStringLiteral("elsewhere"));
    auto* plain = new PlainButton;
    plain->setSymbol(QStringLiteral("plus"), 13);
    plain->setFixedSize(24, 24);
    auto* prominent = new ProminentButton(QStringLiteral("Create"));
    const QList<QWidget*> controls{new QPushButton(QStringLiteral("Cancel")), plain, prominent,
                                   new QCheckBox(QStringLiteral("Delete managed task worktrees"))};
    column->addWidget(neutral);
    for (QWidget* control : controls)
        column->addWidget(control);
    window.show();
    // The window must be active before focus changes, or hasFocus and the focus ring would not
    // follow setFocus.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (QWidget* control : controls) {
        const QString name = QString::fromLatin1(control->metaObject()->className());
        // Giving the window focus first means the control is unfocused for the baseline render.
        window.setFocus(Qt::OtherFocusReason);
        const QImage without = render(*control);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << name.toStdString();
        EXPECT_NE(render(*control), without) << name.toStdString() << ": no ring by Tab";

        window.setFocus(Qt::OtherFocusReason);
        // The click on the neutral label makes the mouse the last input before the control gets
        // mouse-reason focus.
        QTest::mouseClick(neutral, Qt::LeftButton);
        control->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(render(*control), without) << name.toStdString() << ": a ring after a click";
        // A key pressed afterwards means the keyboard is in use again.
        QTest::keyClick(control, Qt::Key_Shift);
        EXPECT_NE(render(*control), without) << name.toStdString() << ": no ring after a key";
    }
}

// Bordered and prominent buttons share one padding beside the text and one corner radius; text
// fields, check boxes and menus show their edges.
TEST(ControlLook, ButtonsShareOneShapeAndFieldsBoxesAndMenusShowTheirEdges) {
    useKestrumTheme();
    for (QPushButton* button :
         {static_cast<QPushButton*>(new QPushButton(QStringLiteral("Start Codex CLI"))),
          static_cast<QPushButton*>(new ProminentButton(QStringLiteral("Start Codex CLI")))}) {
        // Each button has no parent, so the unique_ptr deletes it at the end of its loop pass.
        std::unique_ptr<QPushButton> owned(button);
        button->resize(button->sizeHint());
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        // The size hint must exceed the text's advance by at least two paddings, one on each side.
        EXPECT_GE(button->sizeHint().width() - text, 2 * KestrumStyle::buttonPadding)
            << button->text().toStdString();
        const QImage image = render(*button);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corner";
        // A pixel two past the corner radius at mid-height must already be fully opaque.
        EXPECT_EQ(image.pixelColor(int(KestrumStyle::buttonRadius) + 2, image.height() / 2).alpha(), 255);
    }

    // The style is applied before rendering. The edge pixel is blended onto the surface, since it
    // may be translucent, and then compared with that bare surface.
    const auto edgeContrast = [](QWidget& widget, QPoint at, const QColor& surface) {
        widget.ensurePolished();
        return contrast(blended(render(widget).pixelColor(at), surface), surface);
    };
    QLineEdit field;
    // The field's top edge is sampled at (100, 0), midway along.
    field.resize(200, 24);
    for (const QColor& surface : backgrounds())
        EXPECT_GE(edgeContrast(field, QPoint(100, 0), surface), 3.0) << describe(surface);

    QCheckBox box(QStringLiteral("Delete managed task worktrees"));
    box.resize(box.sizeHint());
    QStyleOptionButton option;
    option.initFrom(&box);
    // The style's own indicator rectangle locates the check box's square, whose top middle is
    // sampled.
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    EXPECT_GE(
        edgeContrast(box, QPoint(indicator.center().x(), indicator.top()), KestrumTheme::panelBackground()),
        3.0);

    QMenu menu;
    menu.addAction(QStringLiteral("Remove Task"));
    menu.resize(menu.sizeHint());
    for (const QColor& surface : backgrounds())
        EXPECT_GE(edgeContrast(menu, QPoint(0, menu.height() / 2), surface), 3.0) << describe(surface);
}

// A message box without an icon has no empty gutter, its heading is in the title weight and its
// default button has the keyboard when it shows.
TEST(ControlLook, MessageBoxesHaveNoEmptyGutterABoldHeadingAndTheDefaultButtonFocused) {
    useKestrumTheme();
    QWidget parent;
    parent.show();
    QMessageBox box(&parent);
    box.setIcon(QMessageBox::NoIcon);
    box.addButton(QStringLiteral("Remove Worktree"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    // setPlainTexts supplies the heading and the informative line.
    setPlainTexts(box, QStringLiteral("Remove task?"), QStringLiteral("The Git branch is preserved."));
    box.show();
    QApplication::setActiveWindow(&box);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));

    // qt_msgbox_label is the object name QMessageBox gives its main text label.
    auto* heading = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(heading);
    EXPECT_GE(heading->font().weight(), QFont::DemiBold);
    // A heading within one pixel of the layout's left margin means no icon column was reserved.
    EXPECT_LE(heading->geometry().left(), box.layout()->contentsMargins().left() + 1);
    EXPECT_EQ(QApplication::focusWidget(), cancel);
}

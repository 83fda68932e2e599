#pragma once

#include <QProxyStyle>

class QAction;

namespace kestrum {

// Fusion with the window's few departures: destructive menu items in errorCoral, plain buttons
// without button chrome, push buttons with one padding and corner radius, edges of check boxes,
// text fields and menus that stand out from the dark panels, the focus ring on the controls it draws
// (and not Fusion's own), and buttons and scroll areas that leave the keyboard where it is when
// clicked.
class KestrumStyle final : public QProxyStyle {
    Q_OBJECT
public:
    KestrumStyle();

    // A menu item that destroys something: drawn in errorCoral while enabled.
    static void setDestructive(QAction& action);
    static bool isDestructive(const QAction& action);

    // A click on a button, check box or plain scroll area leaves the keyboard focus where it was (the
    // terminal, a text field): they take it by Tab only.
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;

    // The edge of a control (check box, text field, button, menu): at least 3:1 against the window's
    // panels, the terminal and the controls' own fill.
    static const QColor& edgeColor();
    // Every push button: the space between its edge and its text, and its corner radius.
    static constexpr int buttonPadding = 10;
    static constexpr qreal buttonRadius = 6;
};

} // namespace kestrum

#pragma once

#include <QProxyStyle>

class QAction;

namespace kestrum {

// Fusion with the window's few departures: destructive menu items in errorCoral, plain buttons
// without button chrome, check boxes and radio buttons outlined, menus edged, and buttons and
// scroll areas that leave the keyboard where it is when clicked.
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
};

} // namespace kestrum

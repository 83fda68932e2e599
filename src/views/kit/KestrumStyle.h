#pragma once

#include <QProxyStyle>

class QAction;

namespace kestrum {

// Fusion with the window's few departures: destructive menu items in errorCoral and plain buttons
// without button chrome.
class KestrumStyle final : public QProxyStyle {
    Q_OBJECT
public:
    KestrumStyle();

    // A menu item that destroys something: drawn in errorCoral while enabled.
    static void setDestructive(QAction& action);
    static bool isDestructive(const QAction& action);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace kestrum

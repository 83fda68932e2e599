#pragma once

#include <QObject>
#include <QPointer>

class QWheelEvent;

namespace kestrum {

class TerminalView;

// Sends a wheel movement over a terminal to its program as one press of mouse button 4 (up) or 5 (down)
// at the cell under the pointer, when the program asked for mouse reports and the view allows them;
// otherwise the event goes on and the view scrolls its scroll-back. Watches the served view only.
class TerminalWheelReporter : public QObject {
    Q_OBJECT
public:
    explicit TerminalWheelReporter(QObject* parent = nullptr);
    ~TerminalWheelReporter() override;

    // Held weakly; replaces the view served before.
    void setTerminalView(TerminalView* view);
    TerminalView* terminalView() const { return m_view; }

    // Whether the event was reported to the program, and so is consumed: exactly one report per event.
    bool handle(const QWheelEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<TerminalView> m_view;
    QPointer<QWidget> m_watched;
};

} // namespace kestrum

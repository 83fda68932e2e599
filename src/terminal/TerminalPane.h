#pragma once

#include "TerminalWheelReporter.h"

#include "models/DomainModels.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

namespace kestrum {

class KestrumTerminalView;
class TerminalView;

// Puts a session's terminal view into the window. The pane is created once; a session's view, which
// lives as long as its session, is moved into it, styled and focused, so switching sessions moves views
// between panes without losing their screens or processes. The pane never owns a view: one it lets go
// (another session shown, or the pane destroyed) is handed back without a parent, not deleted.
class TerminalPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int LeadingInset = 8;
    static const QColor ForegroundColor;
    static const QColor BackgroundColor;
    static constexpr qreal ScrollBarOpacity = 0.45;

    explicit TerminalPane(QWidget* parent = nullptr);
    ~TerminalPane() override;

    // Shows a session: call it whenever the session announces a change. Styling runs every time (a change
    // of the mouse-reporting flag applies at once) but touches the view only where a value differs;
    // the view is moved in, and focus requested, only when it is not already here.
    void showSession(KestrumTerminalView& view, SessionKind kind, bool claudeMouseReportingEnabled);

    // The view shown here; none once another pane took it.
    KestrumTerminalView* terminalView() const;
    TerminalWheelReporter& wheelReporter() { return m_wheelReporter; }

    // The font every session's terminal is drawn with: the monospaced font at 12 pixels, regular weight.
    static QFont terminalFont();
    // Claude Code and Codex CLI sessions take the mouse only when the user allowed it; terminals always.
    static bool allowsMouseReporting(SessionKind kind, bool claudeMouseReportingEnabled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void styleTerminalView(TerminalView& view, SessionKind kind, bool claudeMouseReportingEnabled);
    static void styleTerminalScrollBars(TerminalView& view);
    // Every view but `keep` leaves the pane.
    void releaseTerminalViews(const TerminalView* keep = nullptr);
    void placeTerminalView();

    QPointer<KestrumTerminalView> m_view;
    TerminalWheelReporter m_wheelReporter;
};

} // namespace kestrum

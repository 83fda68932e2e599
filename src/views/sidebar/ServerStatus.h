#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kestrum {

class AppState;
class ClampedText;
class PlainButton;
class SymbolImage;

// The sidebar's footer: the state's status message, else the hook server's state, and a button that
// restarts the server on its port. The one place of the window that shows operations' failures.
class ServerStatus : public QWidget {
    Q_OBJECT
public:
    // What the status label shows: the first rule that holds.
    struct Line {
        QString text;
        QString symbol;
        QColor color;
        bool isError = false;
        bool operator==(const Line&) const = default;
    };
    static Line line(const AppState& state);
    // While a port, a restart port or a running restart is known, also beside an error.
    static bool showsRestartButton(const AppState& state);

    explicit ServerStatus(AppState& state, QWidget* parent = nullptr);

    // Reads the state again; the sidebar calls it in each refresh pass while the line is shown.
    void refresh();
    // Shows a line and the restart button as given.
    void display(const Line& line, bool restartShown, bool restartEnabled);

    const Line& shownLine() const { return m_line; }
    // The status label's text as drawn: at most two lines, cut at the tail.
    QString shownText() const;
    QWidget* statusLabel() const { return m_label; }
    PlainButton* restartButton() const { return m_restart; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& m_state;
    QWidget* m_label;
    SymbolImage* m_symbol;
    ClampedText* m_text;
    PlainButton* m_restart;
    Line m_line;
};

} // namespace kestrum

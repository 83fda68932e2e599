#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace kestrum {

class AppState;
class ClampedText;
class PlainButton;
class SymbolImage;

// The sidebar's footer: the state's status message, else the hook server's state, and a button that
// restarts the server on its port. The one place of the window that shows operations' failures.
// Each message is told to assistive technology once, as it appears (a notification shown); a notice
// goes once it has been in sight a while.
class ServerStatus : public QWidget {
    Q_OBJECT
public:
    // What the status label shows: the first rule that holds.
    struct Line {
        QString text;
        QString symbol;
        QColor color;
        bool isError = false;
        // A message that is no failure (a failure's end).
        bool isNotice = false;
        bool operator==(const Line&) const = default;
        bool isMessage() const { return isError || isNotice; }
    };
    // How long a notice stays in sight before it counts as seen.
    static constexpr int noticeMilliseconds = 6000;
    static Line line(const AppState& state);
    // While a port, a restart port or a running restart is known, also beside an error.
    static bool showsRestartButton(const AppState& state);

    explicit ServerStatus(AppState& state, QWidget* parent = nullptr);

    // Reads the state again; the sidebar calls it in each refresh pass while the line is shown.
    void refresh();
    // Shows a line and the restart button as given.
    void display(const Line& line, bool restartShown, bool restartEnabled);

    const Line& shownLine() const { return m_line; }
    // The status label's text as drawn: at most two lines, cut at the tail (at the head where it
    // ends in a port).
    QString shownText() const;
    QWidget* statusLabel() const { return m_label; }
    PlainButton* restartButton() const { return m_restart; }
    // For tests: how long a notice stays.
    void setNoticeTime(int milliseconds) { m_noticeTimer.setInterval(milliseconds); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ClampedText* shownTextWidget() const;
    // The whole text as help where the line shows less of it.
    void updateHelp();
    // The notice's time runs while it is in sight.
    void timeNotice();

    AppState& m_state;
    QWidget* m_label;
    SymbolImage* m_symbol;
    // The server's state, and a message: two texts, so that only a message is a notification.
    ClampedText* m_text;
    ClampedText* m_message;
    PlainButton* m_restart;
    QTimer m_noticeTimer;
    Line m_line;
};

} // namespace kestrum

#pragma once

#include "models/DomainModels.h"

#include <QFontMetricsF>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace kestrum {

class PlainButton;
class SessionRuntime;

// What one tab shows; it repaints only when this changes.
struct SessionTabModel {
    QUuid sessionId;
    QString title;
    SessionKind kind = SessionKind::terminal;
    SessionState state = SessionState::starting;
    bool isSelected = false;
    bool hasActiveProcess = false;

    static SessionTabModel make(const SessionRuntime& session, bool isSelected);
    QString closeHelp() const;
    // What assistive technology reads for the tab: its kind, title and state.
    QString accessibleName() const;
    bool operator==(const SessionTabModel&) const = default;
};

// One session of the tab bar: the terminal symbol, the session's title and its state's dot select
// it; the cross beside them asks to close it. A title too long for the tab's most width is cut, and so is
// one too long for the room the bar has for tabs: the dot and the cross always show. The selected
// tab wears the terminal's background with an accent line on top.
class SessionTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 38;
    // No tab is wider: a longer title is cut at its end (in full in the tooltip).
    static constexpr int maximumWidth = 240;

    // A title as tabs and the questions about their sessions show it: one line, cut to fit a tab.
    static QString shownTitle(const QString& title);

    // The width a tab takes for a title where the bar has room: symbol, title, dot and cross with their
    // padding, the title cut to the most width. One metrics object serves many titles.
    static QFontMetricsF titleMetrics();
    static int naturalWidth(const QFontMetricsF& metrics, const QString& title);
    // The width of a tab of that natural width where the bar has `room` for one: no wider than the
    // room, nor narrower than its symbol, dot and cross.
    static int widthWithin(int natural, int room);

    // Each action is given the session of the tab at the time: a tab may show another session later.
    SessionTab(std::function<void(const QUuid&)> select, std::function<void(const QUuid&)> close,
               QWidget* parent = nullptr);

    const SessionTabModel& model() const { return m_model; }
    // Another session's model makes the tab that session's.
    void setModel(const SessionTabModel& model);

    QAbstractButton& selectButton() const;
    QAbstractButton& closeButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SessionTabModel m_model;
    QAbstractButton* m_selectButton;
    PlainButton* m_closeButton;
};

} // namespace kestrum

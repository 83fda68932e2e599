#pragma once

#include "views/session/SessionTabRow.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrum {

class SessionTab;

// The sideways-scrolling part of the tab bar: the row of tabs shown through the strip's width. The
// wheel moves it one tab per notch; a fade at either edge shows that tabs are hidden there, and a
// click on it moves one tab that way; a tab asked to be revealed is scrolled into view, and kept there
// as the strip's width or the tabs change, until the wheel moves the row. The strip is one stop of the
// window's Tab order: inside it the arrows move the keyboard from control to control of the tabs (Home
// and End to the first and the last tab), each brought into view.
// Only the tabs within a strip's width of sight have a widget, and the selected one, the revealed one
// and the one with the keyboard: the others are places in the row. Scrolled, a widget that leaves goes
// to a tab that comes, so thousands of sessions cost a handful of widgets.
class SessionTabStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeWidth = 28;
    // What a tab's buttons ask for its session.
    using Action = std::function<void(const QUuid&)>;

    SessionTabStrip(Action select, Action close, QWidget* parent = nullptr);

    // The tabs in order and the room the bar has for one tab; the widgets follow at once.
    void setTabs(const QList<SessionTabModel>& tabs, int room);
    void setRoom(int room);
    // Places the tabs at the strip's width now, rather than at its next resize event (which a hidden
    // strip gets only when shown).
    void placeNow() { keepRevealedInView(); }
    const SessionTabRow& row() const { return m_row; }

    // A session's tab where it has a widget now; else null.
    SessionTab* tab(const QUuid& sessionId) const { return m_made.value(sessionId); }
    // The tabs with a widget now, in the row's order.
    QList<SessionTab*> madeTabs() const;

    // How far the row is scrolled, in pixels from its start; and the most it can be.
    int offset() const { return m_offset; }
    int maximumOffset() const;
    void setOffset(int offset);
    // Scrolls to the next tab's start that way (a wheel notch, a click on a fade).
    void scrollByTab(bool forward);
    // Scrolls the least that shows all of the session's tab clear of the fades, or its start where it
    // is wider than the strip.
    void reveal(const QUuid& sessionId);

    // Whether tabs lie out of sight before the strip's start or after its end.
    bool hidesTabsBefore() const { return m_offset > 0; }
    bool hidesTabsAfter() const { return m_offset < maximumOffset(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Places the widgets of the tabs near sight at the offset (made, or taken from tabs that went out
    // of reach), drops the others, and places the fades.
    void placeTabs();
    void keepRevealedInView();
    SessionTab* makeTab();
    // The tab's controls that take the keyboard, from left to right.
    static QList<QWidget*> controlsOf(const SessionTab& tab);
    // The index of the tab whose widget holds `widget`; -1 where none does.
    qsizetype indexHolding(const QWidget& widget) const;
    bool moveKeyboard(const QWidget& from, int key);

    const Action m_select;
    const Action m_close;
    SessionTabRow m_row;
    std::optional<QUuid> m_selected;
    std::optional<QUuid> m_revealed;
    QHash<QUuid, SessionTab*> m_made;
    QWidget* m_fadeBefore;
    QWidget* m_fadeAfter;
    int m_offset = 0;
    int m_wheelRemainder = 0;
};

} // namespace kestrum

#pragma once

#include <QPointer>
#include <QWidget>

namespace kestrum {

// The sideways-scrolling part of the tab bar: a row of tabs shown through the strip's width. The
// wheel moves it one tab per notch; a fade at either edge shows that tabs are hidden there, and a
// click on it moves one tab that way; a tab
// asked to be revealed is scrolled into view, and kept there as the strip's width or the tabs
// change, until the wheel moves the row. The strip is one stop of the window's Tab order: inside
// it the arrows move the keyboard from control to control of the tabs (Home and End to the first
// and the last tab), each brought into view.
// Only the tabs within a strip's width of sight are shown (and the one with the keyboard); the others
// keep their room in the row, hidden: Qt draws a shown widget on every update, in sight or not, and
// walks all its siblings each time, which thousands of tabs would make slow.
class SessionTabStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeWidth = 28;

    // `row` becomes the strip's child; its layout gives the tabs' widths.
    SessionTabStrip(QWidget* row, int height, QWidget* parent = nullptr);

    // How far the row is scrolled, in pixels from its start; and the most it can be.
    int offset() const { return m_offset; }
    int maximumOffset() const;
    void setOffset(int offset);
    // Scrolls to the next tab's start that way (a wheel notch, a click on a fade).
    void scrollByTab(bool forward);
    // Scrolls the least that shows all of `tab` (a child of the row) clear of the fades, or its
    // start where it is wider than the strip.
    void reveal(QWidget* tab);
    // A tab just made in the row: hidden until placed, and the arrows of the keyboard on its controls
    // move between the tabs.
    void takeTab(QWidget& tab);
    // Places the row and its tabs now, rather than when the row asks for its layout.
    void placeRowNow() { keepRevealedInView(); }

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
    int contentWidth() const;
    // Places the row at the offset, its tabs laid out at once and those near sight shown, and the fades.
    void placeRow();
    void showTabsNearSight();
    void keepRevealedInView();
    // The row's x of each tab's start, in order.
    QList<int> tabStarts() const;
    // The tabs, in order, each with its controls that take the keyboard, from left to right.
    QList<QList<QWidget*>> keyboardStops() const;
    bool moveKeyboard(const QWidget& from, int key);

    QWidget* m_row;
    QWidget* m_fadeBefore;
    QWidget* m_fadeAfter;
    int m_offset = 0;
    int m_wheelRemainder = 0;
    QPointer<QWidget> m_revealed;
};

} // namespace kestrum

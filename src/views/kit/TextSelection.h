#pragma once

#include <QPoint>
#include <QString>
#include <QStringView>

#include <functional>
#include <utility>

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace kestrum {

// The selection of a view that paints its text itself, over lines addressed by ordinal: a press
// places the caret, a drag extends from it, a double-click takes the word under the pointer (or the
// one character there, whole however many code units it takes), Ctrl+A and the context menu select
// everything, Ctrl+C and the menu copy the text exactly as given, lines joined by line feeds. What the
// mouse or Select All selects also becomes the primary selection, for a middle-button paste, where the
// platform has one. Places never fall inside a surrogate pair. The view answers its lines and where a
// point falls, and paints the range.
class TextSelection {
public:
    // A place in the text: a line's ordinal and a character index in it.
    struct Position {
        qint64 line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    struct Text {
        std::function<qint64()> lineCount;
        std::function<QStringView(qint64)> line;
        // The position under a point of the view's viewport.
        std::function<Position(QPoint)> positionAt;
        // The selection changed: the view repaints.
        std::function<void()> changed;
    };

    explicit TextSelection(Text text);

    Position anchor() const { return m_anchor; }
    Position cursor() const { return m_cursor; }
    Position start() const { return std::min(m_anchor, m_cursor); }
    Position end() const { return std::max(m_anchor, m_cursor); }
    bool isEmpty() const { return m_anchor == m_cursor; }
    bool isDragging() const { return m_dragging; }
    // The columns selected in a line, [first, second); and whether its line break is selected too.
    std::pair<qsizetype, qsizetype> columns(qint64 line, bool* lineBreak = nullptr) const;

    void select(Position anchor, Position cursor);
    void selectAll();
    void clear();
    QString selectedText() const;
    void copy() const;
    // Offers the selected text as the primary selection (nothing while the selection is empty).
    void publish() const;

    // The view's events; each answers whether it used the event.
    bool mousePress(QMouseEvent* event);
    bool mouseDoubleClick(QMouseEvent* event);
    // Extends a drag to a point of the viewport.
    void dragTo(QPoint at);
    void mouseRelease(QMouseEvent* event);
    bool keyPress(QKeyEvent* event);
    void contextMenu(QWidget* view, QContextMenuEvent* event);

private:
    Position clamped(Position position) const;

    Text m_text;
    Position m_anchor;
    Position m_cursor;
    bool m_dragging = false;
};

} // namespace kestrum

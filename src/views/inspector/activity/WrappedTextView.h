#pragma once

#include "views/kit/DragEdgeScroll.h"
#include "views/kit/LineText.h"
#include "views/kit/TextSelection.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>

#include <optional>

namespace kestrum {

// Plain text wrapped to the view's width (at spaces, inside a word only when it is longer than a
// row) and painted row by row: only the rows in sight are drawn, and wrapping is arithmetic on
// character advances, so a megabyte on one line costs little more to show than a screenful. The
// text is selectable with the mouse (a drag held above or below it keeps scrolling) and copied with
// Ctrl+C or the context menu, exactly as given.
class WrappedTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit WrappedTextView(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setTextColor(const QColor& color);

    // The height the whole text takes wrapped at a viewport width.
    int contentHeight(int width);
    // The height to give the view at a width, at most `cap`: a text taller than that scrolls inside,
    // wrapped beside the scroll bar.
    int fittedHeight(int width, int cap);
    int lineHeight() const;

    // Offsets into the text; the selection is [start, end).
    void setSelection(qsizetype start, qsizetype end);
    QString selectedText() const;
    void copy() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Extends a drag to the pointer, scrolling towards it where it is above or below the text;
    // `repeated` while the pointer rests there.
    void dragStep(bool repeated);
    struct Row {
        qsizetype start;
        qsizetype length;
    };

    qreal advance(qsizetype index, qsizetype* units) const;
    const QList<Row>& rows(int width);
    void forgetRows();
    void updateScrollRange();
    qsizetype offsetAt(const QPoint& viewportPosition);
    qreal xOf(const Row& row, qsizetype offset) const;

    QString m_text;
    std::optional<QColor> m_color;
    // Wrapping for the last two widths: a view that scrolls is measured without its scroll bar and
    // drawn beside it, and wrapping a long text again at each change would cost its whole length.
    QList<Row> m_rows;
    int m_rowsWidth = -1;
    QList<Row> m_otherRows;
    int m_otherRowsWidth = -1;
    // Printable ASCII rows are drawn as glyph runs without shaping; the advances come from the same
    // table, so wrapping, selection and drawing agree.
    std::optional<LineText> m_lineText;
    qreal m_asciiAdvance[128] = {};
    mutable QHash<char32_t, qreal> m_advances;
    TextSelection m_selection;
    // Where the pointer of a drag last was, on the screen.
    QPoint m_dragPointer;
    DragEdgeScroll m_edgeScroll;
};

} // namespace kestrum

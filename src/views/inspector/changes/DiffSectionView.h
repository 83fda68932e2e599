#pragma once

#include "models/DomainModels.h"
#include "views/inspector/changes/ParsedDiff.h"
#include "views/kit/DragEdgeScroll.h"
#include "views/kit/LineText.h"
#include "views/kit/TextSelection.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace kestrum {

// What one repository's section of the Changes tab shows.
struct DiffSectionModel {
    QString groupId;
    QString displayName;
    ObservedRepositoryRole role = ObservedRepositoryRole::primary;
    QString rootPath;
    qint64 changedFileCount = 0;
    std::optional<QString> error;
    std::shared_ptr<const ParsedDiff> diff;

    bool operator==(const DiffSectionModel&) const = default;
};

// The colours of a diff line by kind.
QColor diffLineForeground(DiffLine::Kind kind);
QColor diffLineBackground(DiffLine::Kind kind);

// One repository's changes, painted: a header with its name, role, root and counts, then its git
// error, its diff file by file (metadata lines left out, every line a band across the file), or a
// note that there is no diff. Lines have one fixed height and only those in sight are drawn, so a
// diff of any size costs a page to paint. Its content is as tall as its lines, in 64-bit places: the
// widget shows the band of it that the list around it has in sight, from a vertical offset the list
// sets, so no widget is ever as tall as a diff. Its lines scroll sideways by an offset that the list
// sets too, while the texts of the headers stay in sight. Its text lines can be selected across
// lines and copied with Ctrl+C or the context menu.
class DiffSectionView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Body { error, files, noDiff };
    // A place in the section's selectable lines: a line's ordinal and a character index in it.
    using TextPosition = TextSelection::Position;

    explicit DiffSectionView(QWidget* parent = nullptr);

    const DiffSectionModel& model() const { return m_model; }
    void setModel(DiffSectionModel model);
    // The content is never narrower than this: the row it is shown in. It is wider only as far as its
    // longest line needs.
    void setMinimumContentWidth(int width);

    int contentWidth() const { return m_contentWidth; }
    qint64 contentHeight() const { return m_contentHeight; }
    // The content's y at the widget's top edge.
    qint64 verticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(qint64 offset);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What is drawn, in words and places: content places in 64 bits, rectangles in the viewport's
    // coordinates as it is now scrolled (far ones pinned short of the int range).
    Body body() const;
    QString fileCountText() const;
    QString additionsText() const;
    QString deletionsText() const;
    QString roleText() const;
    // The no-diff hint as its lines are drawn.
    QStringList hintLines() const;
    int headerHeight() const { return m_headerHeight; }
    qsizetype fileCount() const;
    QRect fileRect(qsizetype file) const;
    qint64 selectableLineCount() const;
    QString selectableLine(qint64 ordinal) const;
    // The content y of a selectable line's top, and its height.
    qint64 lineTop(qint64 ordinal) const;
    int lineHeight() const;
    QRect lineRect(qint64 ordinal) const;
    // A content y in the viewport, pinned short of the int range.
    int toViewportY(qint64 y) const;
    // The viewport x of a character of a line.
    int lineX(qint64 ordinal, qsizetype column) const;

    QString selectedText() const { return m_selection.selectedText(); }
    void setSelection(TextPosition anchor, TextPosition cursor) { m_selection.select(anchor, cursor); }
    void copy() const { m_selection.copy(); }

Q_SIGNALS:
    // A selection was dragged this far past the top (negative) or bottom of the list around it.
    void draggedPastEdge(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Extends a drag to the pointer, scrolling towards it where it is past an edge; `repeated` while
    // the pointer rests there.
    void dragStep(bool repeated);
    void relayout();
    void updateScrollRange();
    qint64 fileOf(qint64 y) const;
    qint64 linesTop(qsizetype file) const;
    int textX(qint64 ordinal, qsizetype column) const;
    TextPosition positionAt(const QPoint& viewportPoint) const;
    QStringView lineText(qint64 ordinal) const;
    qsizetype columnAt(qint64 ordinal, int x) const;
    void paintHeader(QPainter& painter, const QRect& exposed) const;
    void paintFiles(QPainter& painter, const QRect& exposed) const;
    void paintError(QPainter& painter, const QRect& exposed) const;
    void paintNoDiff(QPainter& painter) const;
    void paintSelection(QPainter& painter, qint64 ordinal, const QRect& band) const;

    const LineText& textOf() const;
    // The part of [left, right) in sight, content coordinates.
    std::pair<int, int> visibleSpan(int left, int right) const;

    DiffSectionModel m_model;
    // Diff lines unshaped in the monospaced font; error lines shaped in the system font.
    std::optional<LineText> m_lineText;
    std::optional<LineText> m_errorText;
    int m_minimumContentWidth = 0;
    // Layout, in content coordinates.
    int m_contentWidth = 0;
    qint64 m_contentHeight = 0;
    qint64 m_verticalOffset = 0;
    int m_headerHeight = 0;
    int m_lineHeight = 0;
    int m_fileHeaderHeight = 0;
    int m_errorLineHeight = 0;
    QList<qint64> m_fileTops;
    QStringList m_errorLines;
    // The no-diff hint wrapped at the content's width.
    QStringList m_hintLines;

    TextSelection m_selection;
    // Where the pointer of a drag last was, on the screen.
    QPoint m_dragPointer;
    DragEdgeScroll m_edgeScroll;
};

} // namespace kestrum

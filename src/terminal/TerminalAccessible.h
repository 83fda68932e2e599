#pragma once

#include <QAccessibleWidget>

namespace kestrum {

class TerminalView;

// What assistive technology reads of a terminal: a terminal whose text is the screen in sight, its
// rows in order, one line each, with the cursor as the caret while the live screen shows. Read
// anew on every question, so it never lags what is painted; named by the view's accessible name.
class TerminalAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalAccessible(TerminalView* view);

    // Installs the factory that gives each TerminalView this interface (and its find bar the role of
    // a tool bar); once, at start-up.
    static void install();

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    using QAccessibleWidget::text;

private:
    // The screen in sight: its rows joined by line feeds, where each row starts, and the caret (-1
    // while the cursor is hidden or scrolled out of sight).
    struct Screen {
        QString text;
        QList<int> rowStarts;
        int caret = -1;
    };
    Screen screen() const;
    TerminalView* view() const;
};

} // namespace kestrum

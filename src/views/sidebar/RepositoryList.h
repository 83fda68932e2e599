#pragma once

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QUuid>

#include <optional>

namespace kestrum {

class AppState;
class RepositoryHeader;
class RepositorySection;
class WorkspaceRow;

// The repositories' sections in one scrolling column. Every header and row is laid out from the
// sections' models as plain values; only those in sight, and the one holding the keyboard focus,
// are widgets, made when they come into sight and dropped when they leave it. The list is one stop of
// the window's Tab order; Up and Down walk every header, create-task button and row in order,
// scrolling each into sight.
class RepositoryList final : public QScrollArea {
    Q_OBJECT
public:
    explicit RepositoryList(AppState& state, QWidget* parent = nullptr);
    ~RepositoryList() override;

    // The sections in order, laid out again.
    void setSections(const QList<RepositorySection*>& sections);
    // Lays the sections out again after their rows changed.
    void relayout();
    // A header's or a row's model changed: its widget, when there is one, shows it.
    void showHeader(RepositorySection& section);
    void showRow(RepositorySection& section, int index);

    RepositoryHeader* headerWidget(const QUuid& repositoryId) const;
    WorkspaceRow* rowWidget(const QUuid& key) const;
    // The widgets made, in sight or holding the focus.
    qsizetype widgetCount() const { return m_headers.size() + m_rows.size(); }

    // Scrolls the section into sight (all of it where it fits, else from its header), or one of its
    // rows.
    void revealSection(const RepositorySection& section);
    void revealRow(const RepositorySection& section, int index);
    // The workspaces whose rows are in sight, and the main checkouts of the headers in sight.
    QList<QUuid> workspacesInSight() const;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    // Up and Down on a header, a create-task button or a row.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        RepositorySection* section;
        // -1 for the header, else the row's index in its section.
        int row;
        int top;
        int height;
    };
    // A widget made for an item, and the section it was made for.
    template <typename Widget> struct Made {
        Widget* widget = nullptr;
        RepositorySection* section = nullptr;
    };
    class Column;

    QRect itemRect(const Item& item) const;
    // The item of a section's header, or -1; its rows follow it.
    int headerItem(const RepositorySection* section) const { return m_headerItems.value(section, -1); }
    int rowItem(const RepositorySection* section, const QUuid& key) const;
    // The items crossing the visible part of the column, as [first, last).
    std::pair<int, int> itemsInSight() const;
    // Makes the widgets of the items in sight and drops the others.
    void materialize();
    void makeWidget(const Item& item);
    static void dropWidget(QWidget* widget);
    void reveal(int top, int bottom);
    void applyReveal();
    // The keyboard's stops in order: each header, its create-task button, each row.
    QWidget* focusStop(int item, bool createTask);
    std::optional<std::pair<int, bool>> focusedStop() const;
    // The keyboard to the next or previous stop of the list, scrolled into sight; false at an end.
    bool step(bool next);

    AppState& m_state;
    Column* m_column;
    QList<RepositorySection*> m_sections;
    QList<Item> m_items;
    QHash<const RepositorySection*, int> m_headerItems;
    int m_height = 0;
    QHash<QUuid, Made<RepositoryHeader>> m_headers;
    QHash<QUuid, Made<WorkspaceRow>> m_rows;
    // A reveal asked before the scroll bar knew the column's new height.
    std::optional<std::pair<int, int>> m_pendingReveal;
};

} // namespace kestrum

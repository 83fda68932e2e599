#pragma once

#include "views/kit/AccessibleItem.h"

#include <QAbstractButton>
#include <QString>

namespace kestrum {

class PlainButton;

// What a repository's header shows; the header repaints only when it changes.
struct RepositoryHeaderModel {
    QString name;
    bool isCollapsed = false;
    bool canCreateTask = false;
    QString createTaskHelp;

    bool operator==(const RepositoryHeaderModel&) const = default;
};

// The header row of a repository's section, painted as one button: chevron, box and the repository's
// name on one line, with the create-task button at its end. The label (the row inside its padding,
// up to the create-task button) is what collapses, the empty space after the name included; the
// padded row carries the context menu. Assistive technology reads an expandable list item.
class RepositoryHeader final : public QAbstractButton, public AccessibleItem {
    Q_OBJECT
public:
    explicit RepositoryHeader(QWidget* parent = nullptr);

    PlainButton* createTask() const { return m_createTask; }
    const RepositoryHeaderModel& model() const { return m_model; }
    void setModel(const RepositoryHeaderModel& model);

    // Every header has the same height; the name is elided to the width it gets, so no text is
    // measured for the layout.
    static int fixedHeight();
    static int minimumWidth();
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
    QAccessible::State accessibleState() const override;

protected:
    bool hitButton(const QPoint& position) const override { return labelRect().contains(position); }
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect labelRect() const;

    PlainButton* m_createTask;
    RepositoryHeaderModel m_model;
    bool m_shown = false;
};

} // namespace kestrum

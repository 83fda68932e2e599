#pragma once

#include "views/kit/AccessibleItem.h"
#include "views/kit/KeyedChildren.h"

#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace kestrum {

class Disclosure;
class ElidedLabel;
class ObservedRepositoryRuntime;
class PlainButton;
class PlainLabel;

// The observed repositories the user hid, collapsed under "Hidden" and their count; open, one line
// per repository in discovery order with a button that shows it again. Lines keep the repository's
// id, never the runtime, which "Stop Observing" may delete meanwhile.
class HiddenObservedRepositoriesDisclosure : public QWidget {
    Q_OBJECT
public:
    // One hidden repository: its folder's name, its shortened path and the "eye" button; a group
    // named by the repository for assistive technology, which hears every button as "Show repository".
    class Line : public QWidget, public AccessibleItem {
    public:
        explicit Line(QWidget* parent = nullptr);
        QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
        void setRoot(const QUrl& root);
        QString name() const;
        QString shownPath() const;
        PlainButton& showButton() const { return *m_show; }

    private:
        ElidedLabel* m_name;
        ElidedLabel* m_path;
        PlainButton* m_show;
    };

    explicit HiddenObservedRepositoriesDisclosure(QWidget* parent = nullptr);

    void setRepositories(const QList<const ObservedRepositoryRuntime*>& repositories);
    Disclosure& disclosure() const { return *m_disclosure; }
    QString countText() const;
    QList<Line*> lines() const { return m_shownLines; }

Q_SIGNALS:
    void unhideRequested(const QUuid& repositoryId);

private:
    QWidget* m_label;
    PlainLabel* m_count;
    QWidget* m_content;
    QVBoxLayout* m_linesLayout;
    Disclosure* m_disclosure = nullptr;
    KeyedChildren<QUuid, Line> m_lines;
    QList<Line*> m_shownLines;
};

} // namespace kestrum

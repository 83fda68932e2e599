#pragma once

#include "views/kit/InspectorPlaceholder.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace kestrum {

class ActivityListView;
class HookEventListModel;
class SessionRuntime;
class WrappedTextView;

// The Activity tab without a selected session.
class EmptyActivityView : public InspectorPlaceholder {
    Q_OBJECT
public:
    explicit EmptyActivityView(QWidget* parent = nullptr);
};

// The Activity tab of one session: its hook events newest first, one collapsible row each, an
// expanded row showing the event's raw JSON. Rows are painted and only those in sight cost; each
// keeps its expansion while this view lives, also as new events arrive above it.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    explicit ActivityView(SessionRuntime& session, QWidget* parent = nullptr);
    ~ActivityView() override;

    SessionRuntime* session() const { return m_session; }
    // Brings the rows up to the session's events (one refresh pass).
    void sync();

    bool isShowingPlaceholder() const;
    ActivityListView* list() const { return m_list; }
    HookEventListModel& model() const { return *m_model; }
    void setExpanded(int row, bool expanded);
    // The body of an expanded row; none while the row is collapsed.
    WrappedTextView* body(int row) const;

private:
    QPointer<SessionRuntime> m_session;
    QStackedLayout* m_stack;
    InspectorPlaceholder* m_placeholder;
    HookEventListModel* m_model;
    ActivityListView* m_list;
};

} // namespace kestrum

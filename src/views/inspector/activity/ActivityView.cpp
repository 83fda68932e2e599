/*
 * Shows one session's hook events in the Activity tab: a stacked layout switches between a
 * placeholder and the event list, both fed by one HookEventListModel. sync hands the session's
 * events to the model and shows the placeholder while there are none. A click on a row flips its
 * expansion in the model, and the list follows.
 */
#include "views/inspector/activity/ActivityView.h"

#include "platform/SymbolIcons.h"
#include "state/SessionRuntime.h"
#include "views/inspector/activity/ActivityListView.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"

#include <QStackedLayout>

namespace kestrum {

namespace {

constexpr int placeholderSymbolSize = 26;

InspectorPlaceholder* activityPlaceholder(const QString& text, QWidget* parent) {
    auto* placeholder =
        new InspectorPlaceholder(QString(Symbol::waveform), placeholderSymbolSize, KestrumTheme::mutedSteel(),
                                 text, KestrumFonts::system(12), KestrumTheme::mutedSteel(), parent);
    return placeholder;
}

} // namespace

EmptyActivityView::EmptyActivityView(QWidget* parent)
    : InspectorPlaceholder(QString(Symbol::waveform), placeholderSymbolSize, KestrumTheme::mutedSteel(),
                           QStringLiteral("Select a session to inspect hook activity"),
                           KestrumFonts::system(12), KestrumTheme::mutedSteel(), parent) {}

// m_list takes *m_model, so the model must be built first, as the members' declared order ensures.
ActivityView::ActivityView(SessionRuntime& session, QWidget* parent)
    : QWidget(parent), m_session(&session), m_stack(new QStackedLayout(this)),
      m_placeholder(activityPlaceholder(QStringLiteral("Hook events will appear here"), this)),
      m_model(new HookEventListModel(this)), m_list(new ActivityListView(*m_model, this)) {
    connect(m_list, &ActivityListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            setExpanded(index.row(), !m_model->isExpanded(m_model->event(index.row()).id));
    });
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_list);
    sync();
}

ActivityView::~ActivityView() = default;

void ActivityView::sync() {
    // m_session is a guarded pointer: once the session object is gone, sync does nothing and the
    // rows stay as they were.
    if (!m_session)
        return;
    m_model->setEvents(m_session->events());
    // The cast gives both sides of the conditional one type.
    m_stack->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget*>(m_placeholder) : m_list);
}

bool ActivityView::isShowingPlaceholder() const {
    return m_stack->currentWidget() == m_placeholder;
}

void ActivityView::setExpanded(int row, bool expanded) {
    m_model->setExpanded(row, expanded);
}

WrappedTextView* ActivityView::body(int row) const {
    return m_list->body(row);
}

} // namespace kestrum

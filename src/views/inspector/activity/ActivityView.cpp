#include "views/inspector/activity/ActivityView.h"

#include "platform/SymbolIcons.h"
#include "state/SessionRuntime.h"
#include "views/inspector/activity/ActivityEventStyle.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/inspector/activity/WrappedTextView.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"

#include <QAbstractItemDelegate>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>

#include <algorithm>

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

// An expanded row: the painted header over the event's raw JSON, which is as tall as its text up to
// the list's visible height and scrolls inside beyond that.
class ExpandedEventRow : public QWidget {
public:
    ExpandedEventRow(const HookEvent& event, std::function<void()> collapse, QWidget* parent)
        : QWidget(parent), m_event(event), m_collapse(std::move(collapse)),
          m_body(new WrappedTextView(this)) {
        m_body->setFont(KestrumFonts::monospaced(10));
        m_body->setTextColor(KestrumTheme::warmPaper());
        m_body->setText(event.rawJson);
    }

    WrappedTextView* body() const { return m_body; }

    // The body's height at a row width, capped.
    int bodyHeight(int rowWidth, int cap) {
        const int width =
            std::max(1, rowWidth - ActivityRowPainter::textLeft() - ActivityRowPainter::horizontalPadding);
        return std::max(m_body->lineHeight(), m_body->fittedHeight(width, cap));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int top = ActivityRowPainter::headerHeight() + ActivityRowPainter::bodyPadding;
        const int left = ActivityRowPainter::textLeft();
        m_body->setGeometry(left, top, std::max(1, width() - left - ActivityRowPainter::horizontalPadding),
                            std::max(1, height() - top - ActivityRowPainter::bodyPadding));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KestrumTheme::panelBackground());
        ActivityRowPainter::paintHeader(painter, QRect(0, 0, width(), ActivityRowPainter::headerHeight()),
                                        m_event, true);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && event->position().y() < ActivityRowPainter::headerHeight())
            m_collapse();
    }

private:
    const HookEvent m_event;
    std::function<void()> m_collapse;
    WrappedTextView* m_body;
};

class ActivityRowDelegate : public QAbstractItemDelegate {
public:
    ActivityRowDelegate(QListView& list, HookEventListModel& model)
        : QAbstractItemDelegate(&list), m_list(list), m_model(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const HookEvent& event = m_model.event(index.row());
        ActivityRowPainter::paintHeader(*painter, option.rect, event, m_model.isExpanded(event.id));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = m_list.viewport()->width();
        auto* expanded = dynamic_cast<ExpandedEventRow*>(m_list.indexWidget(index));
        if (!expanded)
            return {width, ActivityRowPainter::headerHeight()};
        return sizeHint(expanded, width, m_list.viewport()->height());
    }

    // An expanded row's size in a list viewport of `width` x `height`.
    static QSize sizeHint(ExpandedEventRow* expanded, int width, int height) {
        const int header = ActivityRowPainter::headerHeight();
        const int cap = height - header - 2 * ActivityRowPainter::bodyPadding;
        return {width, header + 2 * ActivityRowPainter::bodyPadding + expanded->bodyHeight(width, cap)};
    }

    // An expanded row's widget covers the whole row (the view asks this for index widgets too).
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }

    void rowChanged(const QModelIndex& index) { Q_EMIT sizeHintChanged(index); }

private:
    QListView& m_list;
    HookEventListModel& m_model;
};

EmptyActivityView::EmptyActivityView(QWidget* parent)
    : InspectorPlaceholder(QString(Symbol::waveform), placeholderSymbolSize, KestrumTheme::mutedSteel(),
                           QStringLiteral("Select a session to inspect hook activity"),
                           KestrumFonts::system(12), KestrumTheme::mutedSteel(), parent) {}

ActivityView::ActivityView(SessionRuntime& session, QWidget* parent)
    : QWidget(parent), m_session(&session), m_stack(new QStackedLayout(this)),
      m_placeholder(activityPlaceholder(QStringLiteral("Hook events will appear here"), this)),
      m_list(new QListView(this)), m_model(new HookEventListModel(this)),
      m_delegate(new ActivityRowDelegate(*m_list, *m_model)) {
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            setExpanded(index.row(), !m_model->isExpanded(m_model->event(index.row()).id));
    });
    connect(m_model, &HookEventListModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex&, const QList<int>& roles) {
                if (roles.contains(HookEventListModel::ExpandedRole))
                    expansionChanged(top.row());
            });
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_list);
    sync();
}

ActivityView::~ActivityView() = default;

void ActivityView::sync() {
    if (!m_session)
        return;
    m_model->setEvents(m_session->events());
    m_stack->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget*>(m_placeholder) : m_list);
}

bool ActivityView::isShowingPlaceholder() const {
    return m_stack->currentWidget() == m_placeholder;
}

void ActivityView::setExpanded(int row, bool expanded) {
    m_model->setExpanded(row, expanded);
}

WrappedTextView* ActivityView::body(int row) const {
    auto* expanded = dynamic_cast<ExpandedEventRow*>(m_list->indexWidget(m_model->index(row)));
    return expanded ? expanded->body() : nullptr;
}

void ActivityView::expansionChanged(int row) {
    const QModelIndex index = m_model->index(row);
    const HookEvent& event = m_model->event(row);
    if (m_model->isExpanded(event.id)) {
        const QUuid id = event.id;
        auto* expanded = new ExpandedEventRow(
            event,
            [this, id] {
                const QList<HookEvent>& events = m_model->events();
                for (qsizetype at = 0; at < events.size(); ++at) {
                    if (events[at].id == id) {
                        setExpanded(int(at), false);
                        return;
                    }
                }
            },
            m_list->viewport());
        // Shown at its row's size: at a widget's default width a long text would wrap into a
        // character or two a row, costing its whole length in time and many times it in memory.
        expanded->resize(
            m_delegate->sizeHint(expanded, m_list->viewport()->width(), m_list->viewport()->height()));
        m_list->setIndexWidget(index, expanded);
    } else {
        m_list->setIndexWidget(index, nullptr);
    }
    m_delegate->rowChanged(index);
}

void ActivityView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Expanded bodies are capped at the visible height.
    m_list->doItemsLayout();
}

} // namespace kestrum

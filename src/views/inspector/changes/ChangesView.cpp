/*
 * Shows one of three pages in a stacked layout: an issue placeholder, an empty placeholder, or a
 * panel of totals, the diff-section list and a shared sideways bar. sync() reads the workspace
 * through the window refresh and parses each changed group's diff through the cache. It then
 * reuses section views by group id, deletes the rest, lays out rows and switches state. The shared
 * bar's range follows the widest section and sets every section's horizontal value. A section
 * scrolling by itself pushes its value back to the bar, guarded by m_scrollingSections. Scrolling
 * to the focused group is queued, then animated.
 */
#include "views/inspector/changes/ChangesView.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "state/WorkspaceRuntime.h"
#include "views/inspector/changes/DiffSectionList.h"
#include "views/inspector/changes/DiffSectionView.h"
#include "views/inspector/changes/DiffSummaryHeader.h"
#include "views/kit/Hairline.h"
#include "views/kit/InspectorPlaceholder.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/RepositoryGitGroup.h"
#include "views/kit/WindowRefresh.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

constexpr int placeholderSymbolSize = 26;
constexpr int scrollMilliseconds = 180;
// One step of the sideways bar, and a wheel notch is as many as the wheel's lines.
constexpr int sidewaysStep = 20;

// Gives the widget an opaque fill by setting its palette's Window colour; used for the list
// viewport that sections are created inside.
QWidget* painted(QWidget* widget, const QColor& background) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

} // namespace

ChangesView::ChangesView(WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_refresh(refresh), m_stack(new QStackedLayout(this)),
      m_issue(new InspectorPlaceholder(QString(Symbol::warning), placeholderSymbolSize,
                                       KestrumTheme::errorCoral(), QStringLiteral("Changes unavailable"),
                                       KestrumFonts::system(12, QFont::Medium), KestrumTheme::warmPaper(),
                                       this)),
      m_empty(new InspectorPlaceholder(QString(Symbol::checkmarkCircle), placeholderSymbolSize,
                                       KestrumTheme::worktreeTeal(), QStringLiteral("No pending changes"),
                                       KestrumFonts::system(12, QFont::Medium), KestrumTheme::warmPaper(),
                                       this)),
      m_changes(new QWidget(this)), m_summary(new DiffSummaryHeader(m_changes)),
      m_list(new DiffSectionList(m_changes)), m_sideways(new QScrollBar(Qt::Horizontal, m_changes)),
      m_corner(new QWidget(m_changes)) {
    // What assistive technology calls the scrolled list of sections.
    m_list->setAccessibleName(QStringLiteral("Changes"));
    // Summary, a hairline, the list taking the spare height, then a row holding the sideways bar
    // and a corner spacer.
    auto* column = new QVBoxLayout(m_changes);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_summary);
    column->addWidget(new Hairline(m_changes));
    column->addWidget(m_list, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addWidget(m_sideways, 1);
    bottom->addWidget(m_corner);
    column->addLayout(bottom);
    // Both stay hidden until followSections finds a section wider than its row.
    m_sideways->hide();
    m_corner->hide();
    m_sideways->setSingleStep(sidewaysStep);
    connect(m_sideways, &QScrollBar::valueChanged, this, &ChangesView::scrollSections);
    // A change in the list's vertical range can show or hide its vertical bar, which decides
    // whether the corner is needed.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChangesView::followSections);

    painted(m_list->viewport(), KestrumTheme::terminalBackground());
    // The filter redoes the row layout on each viewport resize and takes sideways wheel turns.
    m_list->viewport()->installEventFilter(this);

    m_stack->addWidget(m_issue);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_changes);
    // Matches m_state's initial value, so a first setState(empty) changes nothing.
    m_stack->setCurrentWidget(m_empty);
    // Each landed signal from the cache schedules a refresh pass.
    connect(&m_cache, &DiffParseCache::landed, &m_refresh, &WindowRefresh::schedule);
}

ChangesView::~ChangesView() = default;

void ChangesView::setWorkspace(WorkspaceRuntime* workspace) {
    m_workspace = workspace;
}

void ChangesView::setFocusedGroupId(const std::optional<QString>& groupId) {
    if (groupId == m_focusedGroupId)
        return;
    m_focusedGroupId = groupId;
    // Only asked while sections are shown and visible; otherwise cameOnScreen asks later.
    if (m_state == State::changes && isVisible())
        requestScroll();
}

QList<DiffSectionView*> ChangesView::sections() const {
    QList<DiffSectionView*> ordered;
    for (const QString& id : m_order) {
        // Views already deleted (a null QPointer) are skipped.
        if (DiffSectionView* view = m_sections.value(id))
            ordered.append(view);
    }
    return ordered;
}

DiffSectionView* ChangesView::section(const QString& groupId) const {
    return m_sections.value(groupId);
}

void ChangesView::sync() {
    if (!m_workspace) {
        // forgetUnused runs on every early return, as at the end of a full pass.
        m_cache.forgetUnused();
        return;
    }
    WorkspaceRuntime& workspace = *m_workspace;
    if (const std::optional<QString> issue =
            workspaceIssueMessage(workspace, m_refresh.pathExists(workspace))) {
        m_issue->setDetail(*issue);
        setState(State::issue);
        m_cache.forgetUnused();
        return;
    }
    const QList<RepositoryGitGroup> groups = m_refresh.repositoryGroups(workspace);
    const QList<RepositoryGitGroup> changed = changedRepositoryGroups(groups);
    if (changed.isEmpty()) {
        setState(State::empty);
        m_cache.forgetUnused();
        return;
    }

    // The file count sums every group, while line counts come only from the changed groups' parsed
    // diffs.
    qint64 changedFiles = 0;
    for (const RepositoryGitGroup& group : groups)
        changedFiles += group.git.dirtyFileCount;
    qint64 additions = 0;
    qint64 deletions = 0;
    QList<QString> order;
    QHash<QString, QPointer<DiffSectionView>> kept;
    for (const RepositoryGitGroup& group : changed) {
        // A group id appearing twice in the changed list is taken once.
        if (kept.contains(group.id))
            continue;
        std::shared_ptr<const ParsedDiff> diff = m_cache.parse(group.id, group.git.diff);
        additions += diff->additions;
        deletions += diff->deletions;
        // Taking the view out of m_sections leaves only the views of groups that no longer have
        // changes, which are deleted below.
        QPointer<DiffSectionView> view = m_sections.take(group.id);
        if (!view) {
            view = new DiffSectionView(m_list->viewport());
            DiffSectionView* section = view;
            // A selection dragged past a section's edge scrolls the whole list. The section's
            // horizontal range and value feed the shared bar.
            connect(section, &DiffSectionView::draggedPastEdge, m_list, &DiffSectionList::scrollBy);
            connect(section->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
                    &ChangesView::followSections);
            connect(section->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                    [this, section](int value) { sectionScrolled(section, value); });
            view->show();
        }
        DiffSectionModel model;
        model.groupId = group.id;
        model.displayName = group.repositoryName.isEmpty() ? group.name : group.repositoryName;
        model.role = group.role;
        model.rootPath = urlPath(group.root);
        model.changedFileCount = group.git.dirtyFileCount;
        model.error = group.git.error;
        model.diff = std::move(diff);
        view->setModel(std::move(model));
        order.append(group.id);
        kept.insert(group.id, view);
    }
    // hide() takes leftover views off screen at once; deleteLater frees them after the current
    // event.
    for (const QPointer<DiffSectionView>& gone : std::as_const(m_sections)) {
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    }
    m_sections = std::move(kept);
    m_order = std::move(order);
    m_cache.forgetUnused();
    m_summary->setCounts(changedFiles, additions, deletions);
    layoutRows();
    // setState returns early when changes are already shown, so a refresh does not reset the
    // scroll position through cameOnScreen.
    setState(State::changes);
}

void ChangesView::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    // Leaving the changes state deletes every section view, so coming back builds fresh ones.
    if (state != State::changes) {
        for (const QPointer<DiffSectionView>& gone : std::as_const(m_sections)) {
            if (gone)
                gone->deleteLater();
        }
        m_sections.clear();
        m_order.clear();
    }
    m_stack->setCurrentWidget(state == State::issue   ? static_cast<QWidget*>(m_issue)
                              : state == State::empty ? m_empty
                                                      : m_changes);
    if (state == State::changes && isVisible())
        cameOnScreen();
}

void ChangesView::layoutRows() {
    const QList<DiffSectionView*> shown = sections();
    // Each section gets at least the row width, so a narrow diff still fills its row.
    for (DiffSectionView* view : shown)
        view->setMinimumContentWidth(m_list->rowWidth());
    m_list->setSections(shown);
    followSections();
}

void ChangesView::followSections() {
    int range = 0;
    for (DiffSectionView* view : sections())
        range = std::max(range, view->horizontalScrollBar()->maximum());
    m_sideways->setPageStep(std::max(1, m_list->rowWidth()));
    m_sideways->setRange(0, range);
    m_sideways->setVisible(range > 0);
    m_corner->setFixedWidth(m_list->verticalScrollBar()->sizeHint().width());
    // The corner shows only with both bars, so the sideways bar stops where the list's vertical
    // bar begins.
    m_corner->setVisible(m_sideways->isVisibleTo(m_changes) && m_list->verticalScrollBar()->maximum() > 0);
    // Reapplies the bar's value, so sections just added or resized line up with it.
    scrollSections(m_sideways->value());
}

void ChangesView::scrollSections(int value) {
    // The flag marks these setValue calls as coming from the bar, so sectionScrolled ignores the
    // valueChanged signals they emit.
    m_scrollingSections = true;
    // Each section goes as far as its own lines reach.
    for (DiffSectionView* view : sections())
        view->horizontalScrollBar()->setValue(value);
    m_scrollingSections = false;
}

void ChangesView::sectionScrolled(DiffSectionView* section, int value) {
    // A section that scrolled itself (a selection dragged past its edge) takes the others along.
    if (m_scrollingSections ||
        value == std::min(m_sideways->value(), section->horizontalScrollBar()->maximum()))
        return;
    m_sideways->setValue(value);
}

bool ChangesView::scrollSideways(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    // Sideways wheel motion counts when its angle outweighs the vertical; vertical motion counts
    // only with Shift.
    const bool sideways = std::abs(angle.x()) > std::abs(angle.y());
    if (!sideways && !(event->modifiers() & Qt::ShiftModifier))
        return false;
    int amount = 0;
    if (!pixels.isNull())
        amount = sideways ? pixels.x() : pixels.y();
    else
        amount = (sideways ? angle.x() : angle.y()) * QApplication::wheelScrollLines() * sidewaysStep / 120;
    // A positive delta moves the bar toward 0, the sections' leading edge.
    m_sideways->setValue(m_sideways->value() - amount);
    return true;
}

void ChangesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_state == State::changes)
        cameOnScreen();
}

void ChangesView::cameOnScreen() {
    // A list coming on screen starts at its top, and each section at its leading edge.
    m_list->setPosition(0);
    m_sideways->setValue(0);
    scrollSections(0);
    requestScroll();
}

bool ChangesView::eventFilter(QObject* watched, QEvent* event) {
    // The row width depends on the viewport width, so sections are sized again on each resize.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        layoutRows();
    if (watched == m_list->viewport() && event->type() == QEvent::Wheel &&
        scrollSideways(static_cast<QWheelEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void ChangesView::requestScroll() {
    if (!m_focusedGroupId)
        return;
    // Queued to run after the current event returns; the target checks state and focus again then,
    // since either may have changed.
    QMetaObject::invokeMethod(this, &ChangesView::scrollToFocusedGroup, Qt::QueuedConnection);
}

void ChangesView::scrollToFocusedGroup() {
    if (!m_focusedGroupId || m_state != State::changes)
        return;
    DiffSectionView* target = section(*m_focusedGroupId);
    if (!target)
        return;
    // The layout is redone first, so sectionTop reflects current sizes.
    layoutRows();
    // Clamped so a section near the end scrolls only as far as the list can go.
    const qint64 value = std::clamp<qint64>(m_list->sectionTop(target), 0, m_list->maximumPosition());
    if (m_scroll)
        m_scroll->stop();
    // In doubles, exact for any offset a list can reach.
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(scrollMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(double(m_list->position()));
    animation->setEndValue(double(value));
    connect(animation, &QVariantAnimation::valueChanged, m_list,
            [this](const QVariant& at) { m_list->setPosition(qint64(std::llround(at.toDouble()))); });
    m_scroll = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    Q_EMIT scrollStarted(value);
}

} // namespace kestrum

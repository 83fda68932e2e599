#include "views/window/MainSplitView.h"

#include "views/window/TrackingSplitterHandle.h"

#include <algorithm>
#include <array>

namespace kestrum {

MainSplitView::MainSplitView(QWidget* sidebar, QWidget* workspace, QWidget* inspector, MainSplitLimits limits,
                             QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), m_limits(limits) {
    setObjectName(QStringLiteral("mainSplitView"));
    setHandleWidth(m_limits.dividerWidth);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    for (QWidget* pane : {sidebar, workspace, inspector}) {
        // Otherwise the splitter enforces each pane's minimum size hint, and the window could not be
        // narrower than the panes' content.
        pane->setMinimumWidth(1);
        addWidget(pane);
    }
    // A change of the window's width goes to the middle pane.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setStretchFactor(2, 0);
    // The dividers' grab margins reach over the panes' edges.
    for (int index = 1; index < count(); ++index)
        handle(index)->raise();
    applyPreference();
}

QSplitterHandle* MainSplitView::createHandle() {
    return new TrackingSplitterHandle(orientation(), this);
}

void MainSplitView::setPreference(const MainSplitPreference& preference) {
    m_preference = preference;
    if (!m_trackingDivider)
        applyPreference();
}

int MainSplitView::availableWidth() const {
    return std::max(width() - 2 * handleWidth(), 1);
}

MainSplitPreference MainSplitView::clampedAt(const MainSplitPreference& preference, int available) const {
    return preference.clamped(available, m_limits.minimumSidebarWidth, m_limits.minimumWorkspaceWidth,
                              m_limits.minimumInspectorWidth);
}

bool MainSplitView::applyPreference() {
    const int available = availableWidth();
    const MainSplitPreference clamped = clampedAt(m_preference, available);
    if (m_lastAppliedPreference == clamped && m_lastAppliedWidth == available)
        return false;
    // Too narrow for the three minimums, the clamped fractions are the defaults.
    const int sidebar = qRound(available * clamped.sidebar);
    const int workspace = qRound((clamped.sidebar + clamped.workspace) * available) - sidebar;
    setSizes({sidebar, workspace, available - sidebar - workspace});
    m_lastAppliedPreference = clamped;
    m_lastAppliedWidth = available;
    m_lastAppliedSizes = sizes();
    return true;
}

void MainSplitView::persistPreference() {
    if (count() != 3)
        return;
    const int available = availableWidth();
    if (available <= m_limits.minimumTotal())
        return;
    const QList<int> widths = sizes();
    // Whole pixels cannot give the stored fractions back exactly: widths nobody moved say nothing new.
    if (m_lastAppliedWidth == available && widths == m_lastAppliedSizes)
        return;
    const MainSplitPreference measured{widths[0] / double(available), widths[1] / double(available),
                                       widths[2] / double(available)};
    const MainSplitPreference clamped = clampedAt(measured, available);
    m_lastAppliedPreference = clamped;
    m_lastAppliedWidth = available;
    m_lastAppliedSizes = widths;
    Q_EMIT preferenceChanged(clamped);
}

int MainSplitView::dividerPosition(int divider, int x) const {
    const QList<int> widths = sizes();
    if (widths.size() != 3 || divider < 0 || divider > 1)
        return x;
    // The two panes beside the divider share a fixed width; the line sits at start + left pane.
    const int start = divider == 0 ? 0 : widths[0] + handleWidth();
    const int shared = widths[divider] + widths[divider + 1];
    const std::array<int, 3> minimums{m_limits.minimumSidebarWidth, m_limits.minimumWorkspaceWidth,
                                      m_limits.minimumInspectorWidth};
    const int lowest = start + minimums[divider];
    const int highest = start + shared - minimums[divider + 1];
    // Too narrow for the three minimums, the panes keep the default fractions: a divider stays put.
    if (availableWidth() <= m_limits.minimumTotal() || lowest > highest)
        return start + widths[divider];
    return std::clamp(x, lowest, highest);
}

void MainSplitView::resizeEvent(QResizeEvent* event) {
    // Straight to the stored fractions: the splitter's own pass would first give the whole change to the
    // middle pane, whose terminal would then be cut to a width it never keeps (and its program told so).
    if (!m_trackingDivider && applyPreference())
        return;
    QSplitter::resizeEvent(event);
}

void MainSplitView::beginDividerDrag() {
    m_trackingDivider = true;
}

void MainSplitView::endDividerDrag() {
    m_trackingDivider = false;
    persistPreference();
}

} // namespace kestrum

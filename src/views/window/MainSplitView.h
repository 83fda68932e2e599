#pragma once

#include "models/MainSplitPreference.h"

#include <QList>
#include <QSplitter>

#include <optional>

namespace kestrum {

// The divider and the smallest width, in pixels, that a divider drag may leave to each pane.
struct MainSplitLimits {
    int dividerWidth = 1;
    int minimumSidebarWidth = 230;
    int minimumWorkspaceWidth = 560;
    int minimumInspectorWidth = 330;

    int minimumTotal() const { return minimumSidebarWidth + minimumWorkspaceWidth + minimumInspectorWidth; }
};

// The window's three panes side by side, laid out from the stored fractions of the width between
// the dividers. A finished divider drag reports the new fractions; while a divider is dragged nothing
// re-lays the panes out, and a change of width alone goes to the middle pane. Otherwise a change of
// width lays the panes out at the stored fractions at once; nothing is saved for it.
class MainSplitView final : public QSplitter {
    Q_OBJECT
public:
    MainSplitView(QWidget* sidebar, QWidget* workspace, QWidget* inspector, MainSplitLimits limits = {},
                  QWidget* parent = nullptr);

    const MainSplitLimits& limits() const { return m_limits; }
    const MainSplitPreference& preference() const { return m_preference; }
    // The fractions to lay out: applied at once, unless a divider is being dragged.
    void setPreference(const MainSplitPreference& preference);
    bool isTrackingDivider() const { return m_trackingDivider; }

    // The width left between the two dividers (at least 1).
    int availableWidth() const;
    // The stored fractions, clamped to the minimum widths at this width, as pane widths; in a width
    // too narrow for the three minimums, the default fractions. Moves nothing when they and the width
    // are what was applied last; whether it moved them.
    bool applyPreference();
    // The panes' widths read back as fractions and reported. Nothing is reported while the width
    // cannot hold the three minimum widths (the panes then show default fractions, which must not
    // replace the stored ones), nor for widths that are still those last applied.
    void persistPreference();
    // Where a drag of divider 0 or 1 towards x puts its line. Only that divider moves: it stops where
    // the pane on either side reaches its minimum width. In a window too narrow for the three
    // minimums it does not move.
    int dividerPosition(int divider, int x) const;

Q_SIGNALS:
    void preferenceChanged(const MainSplitPreference& preference);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TrackingSplitterHandle;
    void beginDividerDrag();
    void endDividerDrag();
    MainSplitPreference clampedAt(const MainSplitPreference& preference, int available) const;

    const MainSplitLimits m_limits;
    MainSplitPreference m_preference = MainSplitPreference::defaultValue();
    bool m_trackingDivider = false;
    std::optional<MainSplitPreference> m_lastAppliedPreference;
    std::optional<int> m_lastAppliedWidth;
    QList<int> m_lastAppliedSizes;
};

} // namespace kestrum

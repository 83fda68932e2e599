/*
 * Keeps the three pane fractions usable. normalized rescales them so they add up to 1. clamped
 * first raises each pane to the fraction its minimum width needs, then takes the overshoot back
 * from the inspector, the workspace and the sidebar in that order, and normalizes the result.
 */
#include "models/MainSplitPreference.h"

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

double usable(double fraction)
{
    // NaN, infinities, zero and negatives all become 0.
    return std::isfinite(fraction) && fraction > 0 ? fraction : 0;
}

} // namespace

MainSplitPreference MainSplitPreference::defaultValue()
{
    return {0.1875, 0.5416666666666666, 0.2708333333333333};
}

MainSplitPreference MainSplitPreference::normalized() const
{
    const double s = usable(sidebar);
    const double w = usable(workspace);
    const double i = usable(inspector);
    const double sum = w + s + i;
    // With all three fractions unusable the sum is 0 and the default split is used.
    if (!(sum > 0))
        return defaultValue();
    return {s / sum, w / sum, i / sum};
}

MainSplitPreference MainSplitPreference::clamped(double availableWidth, double minimumSidebarWidth,
                                                 double minimumWorkspaceWidth,
                                                 double minimumInspectorWidth) const
{
    if (!(availableWidth > 0))
        return normalized();
    auto minimumFraction = [&](double width) { return std::clamp(width / availableWidth, 0.0, 1.0); };
    const double minSidebar = minimumFraction(minimumSidebarWidth);
    const double minWorkspace = minimumFraction(minimumWorkspaceWidth);
    const double minInspector = minimumFraction(minimumInspectorWidth);
    // Minimums that leave no room together fall back to the default: width 1000 with minimums 400,
    // 400 and 300 gives 1.1.
    if (!(minWorkspace + minSidebar + minInspector < 1))
        return defaultValue();

    MainSplitPreference result{std::max(sidebar, minSidebar), std::max(workspace, minWorkspace),
                               std::max(inspector, minInspector)};
    // Example: 0.1, 0.6, 0.3 with minimum fractions of 0.2 each become 0.2, 0.6, 0.3, an excess of
    // 0.1, which the inspector gives back down to 0.2.
    double excess = result.sidebar + result.workspace + result.inspector - 1;
    auto giveBack = [&excess](double& fraction, double minimum) {
        if (!(excess > 0))
            return;
        const double room = fraction - minimum;
        if (!(room > 0))
            return;
        const double given = std::min(excess, room);
        fraction -= given;
        excess -= given;
    };
    giveBack(result.inspector, minInspector);
    giveBack(result.workspace, minWorkspace);
    giveBack(result.sidebar, minSidebar);
    // Rescales a sum below 1 up to 1; scaling up never pushes a pane under its minimum.
    return result.normalized();
}

} // namespace kestrum

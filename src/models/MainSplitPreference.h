#pragma once

namespace kestrum {

// The widths of the sidebar, workspace and inspector panes as fractions of the window's width.
struct MainSplitPreference {
    double sidebar = 0;
    double workspace = 0;
    double inspector = 0;

    static MainSplitPreference defaultValue();

    // Fractions that add up to 1; unusable values (not finite, not positive) count as 0.
    MainSplitPreference normalized() const;
    // As normalized(), but every pane keeps at least its minimum width when the window allows it.
    MainSplitPreference clamped(double availableWidth, double minimumSidebarWidth,
                                double minimumWorkspaceWidth, double minimumInspectorWidth) const;

    bool operator==(const MainSplitPreference&) const = default;
};

} // namespace kestrum

#pragma once

#include <QString>

#include <optional>

namespace kestrum {

// The version and build the About window shows, as the build recorded them.
struct AppVersionInfo {
    std::optional<QString> version;
    std::optional<QString> build;

    // The values generated at configure time; an empty one counts as absent.
    static AppVersionInfo current();

    // "Version 1.4 (212)", "Version 1.4", "Build 212" or "Development build"; an empty text counts
    // as absent.
    QString displayString() const;

    bool operator==(const AppVersionInfo&) const = default;
};

} // namespace kestrum

#pragma once

#include "models/MainSplitPreference.h"

#include <QString>

#include <optional>

namespace kestrum {

// Everything settings.yaml holds.
struct AppSettingsDocument {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    MainSplitPreference mainSplit = MainSplitPreference::defaultValue();
    bool enableTroubleshootingControls = false;
    bool sharedWorkspaceShellHistory = true;
    bool claudeMouseReportingEnabledByDefault = true;
    std::optional<QString> terminalInitScript;
    std::optional<QString> taskBranchPrefix;
    std::optional<QString> lastWorkspaceOpenApplicationBundleIdentifier;
    bool codexHookTrustNoticeDismissed = false;

    static AppSettingsDocument defaultValue();

    // Trims white space, then slashes, from both ends; only spaces and slashes give no prefix.
    static std::optional<QString> normalizedTaskBranchPrefix(const std::optional<QString>& value);
    // Trims white space from both ends; nothing left gives no identifier.
    static std::optional<QString> normalizedBundleIdentifier(const std::optional<QString>& value);

    bool operator==(const AppSettingsDocument&) const = default;
};

} // namespace kestrum

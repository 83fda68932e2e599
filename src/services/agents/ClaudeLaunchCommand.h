#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrum {

class ClaudeLaunchCommand {
public:
    // "cd <folder> && exec claude --settings <file> [--resume <id>]", every value shell-quoted.
    static QString command(const QUrl& workspaceUrl, const QUrl& settingsUrl,
                           const std::optional<QString>& resumeSessionId);
};

} // namespace kestrum

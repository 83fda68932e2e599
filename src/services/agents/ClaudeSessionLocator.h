#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrum {

// A Claude Code transcript and the last working folder recorded in it.
struct ClaudeSessionLocation {
    QUrl transcriptPath;
    std::optional<QUrl> workingDirectory;

    bool operator==(const ClaudeSessionLocation&) const = default;
};

class ClaudeSessionLocator {
public:
    // The first "<session id>.jsonl" met while walking the folder that is a regular file (hidden entries
    // skipped, symbolic links to folders not followed, unreadable folders passed over), with the last
    // non-empty "cwd" of its lines; nothing when there is none.
    static std::optional<ClaudeSessionLocation> location(const QString& sessionId,
                                                         const QUrl& projectsRootUrl);

private:
    static std::optional<QUrl> workingDirectory(const QString& transcriptPath);
    static std::optional<QUrl> workingDirectoryIn(QByteArrayView line);
};

} // namespace kestrum

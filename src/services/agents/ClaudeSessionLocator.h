#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestrum {

// A Claude Code transcript and the last working folder recorded in it.
struct ClaudeSessionLocation {
    QUrl transcriptPath;
    std::optional<QUrl> workingDirectory;

    bool operator==(const ClaudeSessionLocation&) const = default;
};

// How a resume looks a transcript up: ClaudeSessionLocator::location, or a stand-in that wraps it.
// Runs off the GUI thread.
using ClaudeSessionLookup =
    std::function<std::optional<ClaudeSessionLocation>(const QString& sessionId, const QUrl& projectsRootUrl)>;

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

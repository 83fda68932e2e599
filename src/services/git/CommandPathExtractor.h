#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestrum {

// Lists the folders that a shell command names, so that repositories an agent touches outside
// its workspace can be found. A rough reading of shell words, not a shell parser; never fails.
class CommandPathExtractor {
public:
    CommandPathExtractor() = delete;

    // Words after "cd", "-C" or "--work-tree", and other words with a "/" that are neither options
    // nor URLs, resolved against the base folder (links resolved); first occurrence of a path wins.
    static QList<QUrl> candidateUrls(const QString& command, const QUrl& baseFolder);

    // Quotes, backslashes, white space and the operators ; | & ( ) < > as a shell would roughly
    // split them; read one grapheme cluster at a time.
    static QStringList shellLikeTokens(const QString& command);
};

} // namespace kestrum

/*
 * Shortens paths for display: the home folder prefix becomes "~", and long paths keep only a head
 * and their last component.
 */
#include "views/inspector/overview/PathDisplay.h"

#include "platform/AppPaths.h"

#include <QStringList>

namespace kestrum {

QString abbreviatingHomeDirectory(const QString& path) {
    QString home = AppPaths::home();
    // Trailing slashes are stripped so "/home/me/" compares as "/home/me". The loop stops at one
    // character, so "/" stays "/".
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    if (home.isEmpty() || home == u"/" || !path.startsWith(home))
        return path;
    if (path.size() == home.size())
        return QStringLiteral("~");
    const QStringView rest = QStringView(path).mid(home.size());
    if (!rest.startsWith(u'/'))
        return path;
    return u'~' + rest.toString();
}

QString compactPathDisplay(const QString& path) {
    const QString abbreviated = abbreviatingHomeDirectory(path);
    const QStringList parts = abbreviated.split(u'/', Qt::SkipEmptyParts);
    // Empty components are skipped when counting. "~/a/b/c" splits into "~", "a", "b" and "c",
    // four parts, and becomes "~/.../c".
    if (parts.size() < 4)
        return abbreviated;
    const QString head =
        abbreviated.startsWith(u"~/") ? QStringLiteral("~") : u'/' + parts[0] + u'/' + parts[1];
    return head + u"/.../" + parts.last();
}

} // namespace kestrum

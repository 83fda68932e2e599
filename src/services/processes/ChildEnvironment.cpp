/*
 * Picks the session shell and builds a child environment by laying the additions over a base
 * environment.
 */
#include "services/processes/ChildEnvironment.h"

namespace kestrum {

QString sessionShellPath(const QProcessEnvironment& environment)
{
    const QString shell = environment.value(QStringLiteral("SHELL"));
    return shell.isEmpty() ? QStringLiteral("/bin/zsh") : shell;
}

QStringList childEnvironment(const QMap<QString, QString>& additions, const QProcessEnvironment& base)
{
    // A QMap keeps names sorted and unique, so an addition replaces the base value of the same
    // name; base PATH=/bin with addition PATH=/opt gives the single entry PATH=/opt.
    QMap<QString, QString> merged;
    const QStringList names = base.keys();
    for (const QString& name : names)
        merged.insert(name, base.value(name));
    for (auto it = additions.cbegin(); it != additions.cend(); ++it)
        merged.insert(it.key(), it.value());

    QStringList entries;
    entries.reserve(merged.size());
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        entries << it.key() + u'=' + it.value();
    return entries;
}

} // namespace kestrum

/*
 * Single-quotes text for a shell, e.g. it's becomes 'it'\''s'.
 */
#include "platform/ShellQuote.h"

namespace kestrum {

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace kestrum

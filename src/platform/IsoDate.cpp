#include "platform/IsoDate.h"

#include <QTimeZone>

namespace kestrum {

QString isoDateText(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

std::optional<QDateTime> parseIsoDate(const QString& text)
{
    // Require an explicit zone: a date without one would be read in the local zone.
    const bool hasZone = text.endsWith(u'Z') || QStringView(text).right(6).contains(u'+')
                         || (text.size() > 6 && text[text.size() - 6] == u'-');
    if (!hasZone || text.size() < 20 || text[10] != u'T')
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

} // namespace kestrum

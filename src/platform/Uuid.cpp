/*
 * Parses strict UUID text by checking length, dash positions and hex digits before
 * QUuid::fromString, and formats UUIDs upper-case without braces.
 */
#include "platform/Uuid.h"

namespace kestrum {

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g')) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace kestrum

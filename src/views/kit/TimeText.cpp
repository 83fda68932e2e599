/*
 * Formats a time of day in a locale's short form with any seconds or fractions of seconds removed.
 * withoutSeconds scans the format once, holding back literal characters until it knows whether a
 * seconds field follows them; quoted text passes through unchanged.
 */
#include "views/kit/TimeText.h"

namespace kestrum {

namespace {

bool isSecondsField(QChar c) {
    return c == u's' || c == u'z';
}

} // namespace

QString withoutSeconds(const QString& format) {
    QString result;
    // Literal characters seen since the last field: dropped when a seconds field follows them.
    QString pendingSeparator;
    bool quoted = false;
    for (qsizetype index = 0; index < format.size(); ++index) {
        const QChar c = format.at(index);
        if (c == u'\'') {
            quoted = !quoted;
            result += pendingSeparator;
            pendingSeparator.clear();
            result += c;
            continue;
        }
        if (quoted) {
            result += c;
            continue;
        }
        if (isSecondsField(c)) {
            pendingSeparator.clear();
            continue;
        }
        if (c.isLetter()) {
            result += pendingSeparator;
            pendingSeparator.clear();
            result += c;
            continue;
        }
        pendingSeparator += c;
    }
    // Trailing literals are kept. Example "h:mm:ss AP": the ':' before "ss" is dropped and the
    // space after it is held, then written out before 'A', giving "h:mm AP".
    return result + pendingSeparator;
}

QString shortTimeText(const QTime& time, const QLocale& locale) {
    return locale.toString(time, withoutSeconds(locale.timeFormat(QLocale::ShortFormat)));
}

} // namespace kestrum

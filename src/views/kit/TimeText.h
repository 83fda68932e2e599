#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

namespace kestrum {

// A time of day in the locale's short form, always in hours and minutes: some locales' short form
// (C, the locale of a fresh system) carries seconds.
QString shortTimeText(const QTime& time, const QLocale& locale = QLocale());

// A QLocale time format with its seconds (and fractions of them) taken out, together with the
// separator before them; quoted text is kept as written.
QString withoutSeconds(const QString& format);

} // namespace kestrum

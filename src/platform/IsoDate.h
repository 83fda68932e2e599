#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrum {

// ISO-8601 in UTC with whole seconds ("2026-12-14T05:11:07Z"); a fraction is dropped.
QString isoDateText(const QDateTime& date);

// Reads ISO-8601 with a "Z" or numeric offset, with or without a fraction; answers UTC.
std::optional<QDateTime> parseIsoDate(const QString& text);

} // namespace kestrum

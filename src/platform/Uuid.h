#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrum {

// Strict 36-character UUID text ("8-4-4-4-12" hex digits, either case); braces and anything else fail.
std::optional<QUuid> parseUuid(QStringView text);

// Upper-case 36-character form, as identifiers are written in files, paths and environments.
QString uuidText(const QUuid& uuid);

} // namespace kestrum

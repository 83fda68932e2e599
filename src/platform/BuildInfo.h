#pragma once

#include <QString>

// Values fixed at configure time; an empty value means the build did not set it.
namespace kestrum::buildinfo {

QString version();
QString build();
QString updateFeedUrl();

} // namespace kestrum::buildinfo

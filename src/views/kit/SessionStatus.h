#pragma once

#include "models/DomainModels.h"

#include <QColor>
#include <QString>

namespace kestrum {

// The one colour and name of each session state, wherever the window shows one (row dot, status
// pill, tab dot, session details).
QColor statusColor(SessionState state);
QString statusLabel(SessionState state);
// A session as assistive technology names it: its kind, then its title when that says more.
QString sessionSpokenName(SessionKind kind, const QString& title);

} // namespace kestrum

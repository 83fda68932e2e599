#pragma once

#include "models/DomainModels.h"

#include <QColor>
#include <QString>

namespace kestrum {

// The one colour and name of each session state, wherever the window shows one (row dot, status
// pill, tab dot, session details).
QColor statusColor(SessionState state);
QString statusLabel(SessionState state);

} // namespace kestrum

#pragma once

#include <QLoggingCategory>

namespace kestrum {

// "app.kestrum.hooks" and "app.kestrum.terminal"; debug lines are off unless QT_LOGGING_RULES enables them.
Q_DECLARE_LOGGING_CATEGORY(lcHooks)
Q_DECLARE_LOGGING_CATEGORY(lcTerminal)

} // namespace kestrum

/*
 * Defines the hooks and terminal categories, both enabled from info level.
 */
#include "platform/Logging.h"

namespace kestrum {

Q_LOGGING_CATEGORY(lcHooks, "app.kestrum.hooks", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTerminal, "app.kestrum.terminal", QtInfoMsg)

} // namespace kestrum

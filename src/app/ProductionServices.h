#pragma once

#include "state/AppState.h"

namespace kestrum {

// The application's real services: stores, worktrees and runner in the data folder, the terminal
// configurator in ~/.kestrum, the desktop's application catalogue and a folder dialog.
AppState::Services makeProductionServices(QWidget* dialogParent);

} // namespace kestrum

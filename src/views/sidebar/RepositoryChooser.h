#pragma once

namespace kestrum {

class AppState;

// AppState::chooseRepository() from the next turn of the event loop: the folder chooser runs a
// nested loop whose refresh passes may delete the very button that asked for it.
void chooseRepositoryLater(AppState& state);

} // namespace kestrum

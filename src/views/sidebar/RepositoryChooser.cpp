/*
 * Posts AppState::chooseRepository to the state's event loop, so it runs after the current click
 * handler has returned.
 */
#include "views/sidebar/RepositoryChooser.h"

#include "state/AppState.h"

namespace kestrum {

void chooseRepositoryLater(AppState& state) {
    QMetaObject::invokeMethod(
        &state, [state = &state] { state->chooseRepository(); }, Qt::QueuedConnection);
}

} // namespace kestrum

#include "state/AppState.h"

#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/agents/ClaudeSettingsWriter.h"
#include "services/processes/ProcessTable.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"

namespace kestrum {

void AppState::removeCrashLeftovers() {
    // This process owns the data folder and has not saved yet: a save's temporary is a dead one's.
    removeAbandonedTemporaries(urlPath(m_stateStore->fileUrl()));
    removeAbandonedTemporaries(urlPath(m_settingsStore->fileUrl()));
    // The runtime folder is shared with launches over other data folders: their sessions still run.
    utilityPool().start([] { ClaudeSettingsWriter::removeAbandonedSettings(ProcessTable::current()); });
}

} // namespace kestrum

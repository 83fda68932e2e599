#pragma once

#include "models/AppSettings.h"
#include "state/StateRecords.h"
#include "state/StatusMessage.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrum {

// What the parts of the application state share through AppState: the records and the selection,
// the settings, the status line, state.json and the one coarse change announcement. Implemented by
// AppState, so that a part never sees the other parts' members.
class StateContext {
public:
    virtual StateRecords& records() = 0;
    virtual const AppSettingsDocument& appSettings() const = 0;
    // Remembered in settings.yaml for the next task's sheet.
    virtual void updateTaskBranchPrefix(const QString& prefix) = 0;

    // Both announce the change; selecting a workspace also starts monitoring it.
    virtual void setSelection(std::optional<QUuid> workspaceId, std::optional<QUuid> sessionId) = 0;
    virtual void selectWorkspace(const QUuid& workspaceId) = 0;

    // The line itself, for a change announced together with others.
    virtual StatusMessage& statusLine() = 0;
    virtual void reportStatus(StatusMessage::Kind kind, const QString& text) = 0;
    virtual void clearStatus(StatusMessage::Kind kind) = 0;

    virtual void persistState() = 0;
    // A title-only change: saved at the end of the title save delay, with whatever else changed.
    virtual void persistTitleChange() = 0;
    // AppState::changed().
    virtual void notify() = 0;

protected:
    ~StateContext() = default;
};

} // namespace kestrum

#pragma once

#include "models/DomainModels.h"

#include <QList>

namespace kestrum {

// Everything state.json holds: the persisted records of the whole application.
struct AppStateDocument {
    static constexpr qint64 currentSchemaVersion = 2;

    qint64 schemaVersion = currentSchemaVersion;
    QList<RepositoryRecord> repositories;
    QList<TaskRecord> tasks;
    QList<WorkspaceRecord> workspaces;
    QList<ObservedRepositoryRecord> observedRepositories;
    QList<SessionRecord> sessions;

    bool operator==(const AppStateDocument&) const = default;
};

} // namespace kestrum

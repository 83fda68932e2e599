#pragma once

#include "services/opening/WorkspaceOpenApplication.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace kestrum {

class AppState;

// The applications that open a folder, and the preferred one among them.
struct OpenApplications {
    QList<WorkspaceOpenApplication> available;
    std::optional<WorkspaceOpenApplication> preferred;
};

// Asks the desktop once (each enumeration loads every application's icon); the preferred entry is
// picked from that same list.
OpenApplications openApplications(const AppState& state, const QUrl& folder);

} // namespace kestrum

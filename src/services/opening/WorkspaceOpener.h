#pragma once

#include "services/opening/WorkspaceOpening.h"

namespace kestrum {

// Lists and launches applications through the desktop's application entries (GIO). Keeps no state:
// every call reads the installed entries and their icons again.
class WorkspaceOpener final : public WorkspaceOpening {
public:
    // Call on the GUI thread: icons are loaded here.
    QList<WorkspaceOpenApplication> applications(const QUrl& folder) override;
    void open(const QUrl& folder, const WorkspaceOpenApplication& application,
              WorkspaceOpenCompletion completion) override;
};

} // namespace kestrum

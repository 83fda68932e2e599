#pragma once

#include "services/opening/WorkspaceOpenApplication.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestrum {

// The system's error from a failed open, passed on unchanged.
struct WorkspaceOpenFailure {
    QString domain;
    int code = 0;
    QString message;

    QString description() const { return message; }
    bool operator==(const WorkspaceOpenFailure&) const = default;
};

// Called once on the GUI thread: no value on success, the system's error on failure.
using WorkspaceOpenCompletion = std::function<void(const std::optional<WorkspaceOpenFailure>& failure)>;

// How the application state lists the applications that open a folder and opens it in one.
class WorkspaceOpening {
public:
    virtual ~WorkspaceOpening() = default;

    // The known destinations in their fixed order, then the other applications by name. Never fails.
    virtual QList<WorkspaceOpenApplication> applications(const QUrl& folder) = 0;
    // Returns at once; the completion follows later.
    virtual void open(const QUrl& folder, const WorkspaceOpenApplication& application,
                      WorkspaceOpenCompletion completion) = 0;
};

} // namespace kestrum

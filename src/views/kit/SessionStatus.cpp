/*
 * Maps each session state to one theme colour and one label, and builds a session's spoken name.
 * Starting and stopped share the muted colour, and running and running command share teal. The
 * error case breaks out of each switch to the return after it. Any value the switch does not name
 * also ends there.
 */
#include "views/kit/SessionStatus.h"

#include "views/kit/KestrumTheme.h"

namespace kestrum {

QColor statusColor(SessionState state) {
    switch (state) {
    case SessionState::starting:
    case SessionState::stopped:
        return KestrumTheme::mutedSteel();
    case SessionState::running:
    case SessionState::runningCommand:
        return KestrumTheme::worktreeTeal();
    case SessionState::waitingForUser:
        return KestrumTheme::waitingAmber();
    case SessionState::error:
        break;
    }
    return KestrumTheme::errorCoral();
}

QString statusLabel(SessionState state) {
    switch (state) {
    case SessionState::starting:
        return QStringLiteral("Starting");
    case SessionState::running:
        return QStringLiteral("Running");
    case SessionState::waitingForUser:
        return QStringLiteral("Waiting for input");
    case SessionState::runningCommand:
        return QStringLiteral("Running command");
    case SessionState::stopped:
        return QStringLiteral("Stopped");
    case SessionState::error:
        break;
    }
    return QStringLiteral("Error");
}

// A title equal to the kind's title adds nothing and is dropped. For example, the title "build"
// gives the kind's title, then ": build".
QString sessionSpokenName(SessionKind kind, const QString& title) {
    const QString kindTitle = sessionKindDisplayTitle(kind);
    if (title.isEmpty() || title == kindTitle)
        return kindTitle;
    return kindTitle + QStringLiteral(": ") + title;
}

} // namespace kestrum

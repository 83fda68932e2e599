/*
 * Enumerates the applications for a folder once, then picks the preferred one from that same list.
 */
#include "state/OpenApplications.h"

#include "state/AppState.h"

namespace kestrum {

OpenApplications openApplications(const AppState& state, const QUrl& folder) {
    OpenApplications applications;
    applications.available = state.availableOpenApplications(folder);
    applications.preferred = state.preferredOpenApplication(applications.available);
    return applications;
}

} // namespace kestrum

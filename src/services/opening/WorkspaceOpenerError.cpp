/*
 * Builds the user-facing message for a missing application from its stored display name.
 */
#include "services/opening/WorkspaceOpenerError.h"

namespace kestrum {

QString WorkspaceOpenerError::description() const
{
    switch (m_kind) {
    case Kind::applicationNotFound:
        return m_displayName + QStringLiteral(" is not installed or could not be found.");
    }
    return {};
}

} // namespace kestrum

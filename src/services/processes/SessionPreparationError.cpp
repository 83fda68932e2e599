/*
 * Stores the description together with a UTF-8 copy whose buffer what() returns for the error's
 * whole lifetime.
 */
#include "services/processes/SessionPreparationError.h"

namespace kestrum {

SessionPreparationError::SessionPreparationError(QString description)
    : m_description(std::move(description)), m_utf8(m_description.toUtf8())
{
}

} // namespace kestrum

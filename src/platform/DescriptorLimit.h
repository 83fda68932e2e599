#pragma once

namespace kestrum {

// Raises the soft limit on open descriptors to the hard limit. The application holds terminals, git pipes,
// hook connections and files at once, and the usual soft limit of 1,024 is soon reached; answers whether the
// soft limit now equals the hard one.
bool raiseDescriptorLimit();

} // namespace kestrum

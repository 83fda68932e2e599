#pragma once

#include <QString>

namespace kestrum {

// The secret that hook requests must carry: 32 random bytes from the operating system, written as
// 64 lower-case hex digits. Made once per application process and kept across hook-server restarts.
QString makeHookToken();

} // namespace kestrum

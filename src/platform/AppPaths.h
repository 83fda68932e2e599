#pragma once

#include <QString>

namespace kestrum {

// Where the application keeps its files on this machine. Every location can be overridden,
// so tests run entirely inside temporary folders.
class AppPaths {
public:
    // "$XDG_DATA_HOME/Kestrum" (else "~/.local/share/Kestrum"): state.json, settings.yaml, Worktrees/, bin/.
    static QString applicationSupport();
    // The per-user private runtime folder ($XDG_RUNTIME_DIR) when it is usable; else "Kestrum" in the user's
    // cache folder ($XDG_CACHE_HOME, else ~/.cache), made private (0700) here; empty when neither can be had.
    // Never the shared /tmp.
    static QString temporary();
    static QString home();
    // The user's login name from the password database, falling back to $USER.
    static QString loginName();

    static void setApplicationSupportOverride(const QString& path);
    static void setTemporaryOverride(const QString& path);
    static void setHomeOverride(const QString& path);
    static void clearOverrides();
};

} // namespace kestrum

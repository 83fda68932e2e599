#pragma once

#include <QString>
#include <QUrl>

namespace kestrum {

class CodexHookRunnerInstaller {
public:
    // The script every Codex hook runs: posts its standard input to the hook server and always
    // exits 0, so a missing or unreachable server never disturbs Codex.
    static const QString& scriptText();

    // Writes "bin/kestrum-codex-hook" in the application's data folder (always, replacing any earlier
    // copy) and answers its URL. Throws SessionPreparationError.
    static QUrl install();
    // Where install() writes the script; empty when the application's data folder is not known.
    static QString scriptPath();
};

} // namespace kestrum

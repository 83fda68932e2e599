#include "services/agents/CodexHookRunnerInstaller.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "platform/PrivateFolder.h"
#include "services/processes/SessionPreparationError.h"

namespace kestrum {

const QString& CodexHookRunnerInstaller::scriptText() {
    // The port must be digits only: anything else could send the token to another host.
    // -q first: the user's ~/.curlrc must not change the request or log it with the token.
    // --noproxy: a user's http_proxy would otherwise swallow every post to 127.0.0.1.
    // timeout: reading the payload and posting it end after 8 s, also when the agent never
    // closes standard input.
    // The token reaches curl through a here-document on descriptor 3, not its arguments,
    // because any local user can read a process's arguments.
    static const QString text = QStringLiteral(
        "#!/bin/sh\n"
        "if [ -z \"$KESTRUM_PORT\" ] || [ -z \"$KESTRUM_SESSION_ID\" ] || "
        "[ -z \"$KESTRUM_HOOK_TOKEN\" ]; then\n"
        "  exit 0\n"
        "fi\n"
        "case $KESTRUM_PORT in\n"
        "  *[!0-9]* | ??????*) exit 0 ;;\n"
        "esac\n"
        "\n"
        "/usr/bin/timeout 8 /usr/bin/curl -q -fsS --noproxy '*' \\\n"
        "  \"http://127.0.0.1:${KESTRUM_PORT}/sessions/${KESTRUM_SESSION_ID}/hooks/codex\" \\\n"
        "  -H \"Content-Type: application/json\" \\\n"
        "  -H @/dev/fd/3 \\\n"
        "  --data-binary @- >/dev/null 2>&1 3<<EOF || true\n"
        "Authorization: Bearer ${KESTRUM_HOOK_TOKEN}\n"
        "EOF\n"
        "exit 0");
    return text;
}

QString CodexHookRunnerInstaller::scriptPath() {
    const QString support = AppPaths::applicationSupport();
    return support.isEmpty() ? QString() : support + u"/bin/kestrum-codex-hook";
}

QUrl CodexHookRunnerInstaller::install() {
    const QString support = AppPaths::applicationSupport();
    if (support.isEmpty())
        throw SessionPreparationError(QStringLiteral("The application data folder is not known."));
    // Folders made here are the user's alone, whatever the umask: whoever may write in them could
    // swap the script that every Codex hook runs.
    const QString folder = support + u"/bin";
    if (const auto error = createFolders(folder, 0700))
        throw SessionPreparationError(*error);

    // The mode is set before the rename, so a hook running right now never meets a script it
    // may not execute.
    const QString path = scriptPath();
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                             QFileDevice::ExeOther;
    if (const auto error = writeFileAtomically(path, scriptText().toUtf8(), permissions))
        throw SessionPreparationError(*error);
    return fileUrl(path);
}

} // namespace kestrum

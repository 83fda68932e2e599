#include "services/agents/CodexHookRunnerInstaller.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "services/agents/SessionPreparationError.h"

#include <QDir>

namespace kestrum {

const QString& CodexHookRunnerInstaller::scriptText()
{
    // --noproxy: a user's http_proxy would otherwise swallow every post to 127.0.0.1.
    // The token reaches curl through a here-document on descriptor 3, not its arguments,
    // because any local user can read a process's arguments.
    static const QString text = QStringLiteral(
        "#!/bin/sh\n"
        "if [ -z \"$KESTRUM_PORT\" ] || [ -z \"$KESTRUM_SESSION_ID\" ] || "
        "[ -z \"$KESTRUM_HOOK_TOKEN\" ]; then\n"
        "  exit 0\n"
        "fi\n"
        "\n"
        "/usr/bin/curl -fsS --max-time 8 --noproxy '*' \\\n"
        "  \"http://127.0.0.1:${KESTRUM_PORT}/sessions/${KESTRUM_SESSION_ID}/hooks/codex\" \\\n"
        "  -H \"Content-Type: application/json\" \\\n"
        "  -H @/dev/fd/3 \\\n"
        "  --data-binary @- >/dev/null 2>&1 3<<EOF || true\n"
        "Authorization: Bearer ${KESTRUM_HOOK_TOKEN}\n"
        "EOF\n"
        "exit 0");
    return text;
}

QUrl CodexHookRunnerInstaller::install()
{
    const QString support = AppPaths::applicationSupport();
    if (support.isEmpty())
        throw SessionPreparationError(QStringLiteral("The application data folder is not known."));
    const QString folder = support + u"/bin";
    if (!QDir().mkpath(folder))
        throw SessionPreparationError(u"Could not create folder " + folder);

    // The mode is set before the rename, so a hook running right now never meets a script it
    // may not execute.
    const QString path = folder + u"/kestrum-codex-hook";
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                             | QFileDevice::ExeOther;
    if (const auto error = writeFileAtomically(path, scriptText().toUtf8(), permissions))
        throw SessionPreparationError(*error);
    return fileUrl(path);
}

} // namespace kestrum

/*
 * Writes a per-session Claude Code settings file whose hooks post each event, with a bearer token,
 * to a local HTTP server, and later deletes such files once no running process names them.
 * writeTemporarySettings first prepares the private folder under AppPaths::temporary(), then
 * builds the hooks object from simpleHook and matcherHook and writes it atomically.
 * removeAbandonedSettings scans the same folder through settingsFolderPath and asks a ProcessTable
 * which files are still on a command line. The shared folder name and the "<uuid>.json" file
 * naming are the contract between writing and cleanup.
 */
#include "services/agents/ClaudeSettingsWriter.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "platform/PrivateFolder.h"
#include "platform/Uuid.h"
#include "services/processes/ProcessTable.h"
#include "services/processes/SessionPreparationError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace kestrum {

namespace {

// Used both to build the folder and to search command lines during cleanup, so the two stay in
// step only through this one name.
constexpr QStringView folderName = u"kestrum-claude-settings";

} // namespace

QString ClaudeSettingsWriter::settingsFolderPath() {
    return AppPaths::temporary() + u'/' + folderName;
}

QUrl ClaudeSettingsWriter::writeTemporarySettings(quint16 port, const QUuid& sessionId,
                                                  const QString& hookToken) {
    const QString temporary = AppPaths::temporary();
    // Without this check an empty path would become the folder "/kestrum-claude-settings" at the
    // file system root.
    if (temporary.isEmpty())
        throw SessionPreparationError(QStringLiteral("No private folder for the Claude settings: neither "
                                                     "$XDG_RUNTIME_DIR nor the cache folder can be used."));
    const QString folder = temporary + u'/' + folderName;
    preparePrivateFolder(folder);

    const QString id = uuidText(sessionId);
    const QString base = u"http://127.0.0.1:" + QString::number(port) + u"/sessions/" + id + u"/hooks/";
    const QString bash = QStringLiteral("Bash");
    QJsonObject hooks;
    hooks.insert(u"UserPromptSubmit", QJsonArray{simpleHook(base + u"user-prompt-submit", hookToken)});
    // The three tool events carry a Bash matcher; the other events are registered with no matcher.
    hooks.insert(u"PreToolUse", QJsonArray{matcherHook(bash, base + u"pre-tool-use", hookToken)});
    hooks.insert(u"PostToolUse", QJsonArray{matcherHook(bash, base + u"post-tool-use", hookToken)});
    // A command that fails is reported only here, not through PostToolUse.
    hooks.insert(u"PostToolUseFailure",
                 QJsonArray{matcherHook(bash, base + u"post-tool-use-failure", hookToken)});
    // Sent the moment a prompt opens, for every tool; the notification about it comes seconds later.
    hooks.insert(u"PermissionRequest", QJsonArray{simpleHook(base + u"permission-request", hookToken)});
    hooks.insert(u"Notification", QJsonArray{simpleHook(base + u"notification", hookToken)});
    hooks.insert(u"Stop", QJsonArray{simpleHook(base + u"stop", hookToken)});
    QJsonObject document;
    document.insert(u"hooks", hooks);

    // QJsonObject keeps its keys sorted, so the output is sorted too.
    const QByteArray data = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // The file name is the session id text, which removeAbandonedSettings parses back with
    // parseUuid to recognise the files it may delete.
    const QString path = folder + u'/' + id + u".json";
    // Owner read and write only, since the file holds the hook token.
    if (const auto error = writeFileAtomically(path, data, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw SessionPreparationError(*error);
    return fileUrl(path);
}

QStringList ClaudeSettingsWriter::removeAbandonedSettings(const ProcessTable& processes,
                                                          std::chrono::seconds grace) {
    QStringList removed;
    // Mirrors the writer's refusal: with no temporary folder the scan would otherwise look in
    // "/kestrum-claude-settings".
    if (AppPaths::temporary().isEmpty())
        return removed;
    const QString folder = settingsFolderPath();
    // The cutoff for "settled" files: with the default 60 s grace, a file changed 30 s ago is
    // newer than this and is skipped.
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-grace.count());
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::System);
    for (const QFileInfo& file : files) {
        // Only the files this writer makes: "<session id>.json".
        if (!parseUuid(file.completeBaseName()) || file.isSymLink() || file.lastModified() > settled)
            continue;
        if (processes.commandLineMentions(QFile::encodeName(folderName.toString() + u'/' + file.fileName())))
            continue;
        // Only files actually removed are reported; one that cannot be removed stays and is tried
        // again on a later pass.
        if (QFile::remove(file.filePath()))
            removed.append(file.fileName());
    }
    return removed;
}

// Makes the parent folders owner-only (mode 0700), then has the platform helper check or create
// the settings folder itself; every problem is rethrown as SessionPreparationError.
void ClaudeSettingsWriter::preparePrivateFolder(const QString& path) {
    // The hooks in this file run as the user, so another local user must never be able to plant
    // or swap it: the folder has to be our own real folder, closed to everyone else.
    const QString parent = QFileInfo(path).absolutePath();
    if (const auto error = createFolders(parent, 0700))
        throw SessionPreparationError(*error);
    // Qualified with kestrum:: to call the free function of the same name instead of recursing
    // into this member.
    const auto error = kestrum::preparePrivateFolder(path);
    if (!error)
        return;
    // A plain failure passes its text through unchanged; any other kind, such as a linked or
    // foreign folder, gets the refusal prefix that names the path.
    if (error->kind == PrivateFolderError::Kind::Failed)
        throw SessionPreparationError(error->text);
    throw SessionPreparationError(u"Refusing to use the Claude settings folder " + path + u": " +
                                  error->text);
}

// Produces {"hooks": [{"type": "http", "url": ..., "headers": {"Authorization": "Bearer
// <token>"}}]}, one entry of an event's array.
QJsonObject ClaudeSettingsWriter::simpleHook(const QString& url, const QString& hookToken) {
    const QJsonObject headers{{QStringLiteral("Authorization"), QString(u"Bearer " + hookToken)}};
    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("http")},
                           {QStringLiteral("url"), url},
                           {QStringLiteral("headers"), headers}};
    QJsonArray list;
    list.append(hook);
    QJsonObject result;
    result.insert(u"hooks", list);
    return result;
}

// Puts "matcher" beside "hooks" in the same entry, so the hook fires only for the tools the
// matcher names.
QJsonObject ClaudeSettingsWriter::matcherHook(const QString& matcher, const QString& url,
                                              const QString& hookToken) {
    QJsonObject hook = simpleHook(url, hookToken);
    hook.insert(u"matcher", matcher);
    return hook;
}

} // namespace kestrum

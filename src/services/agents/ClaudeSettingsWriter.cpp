#include "services/agents/ClaudeSettingsWriter.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileUrl.h"
#include "platform/Uuid.h"
#include "services/agents/SessionPreparationError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString refusal(const QString& path, const QString& reason)
{
    return u"Refusing to use the Claude settings folder " + path + u": " + reason;
}

} // namespace

QString ClaudeSettingsWriter::settingsFolderPath()
{
    return AppPaths::temporary() + u"/kestrum-claude-settings";
}

QUrl ClaudeSettingsWriter::writeTemporarySettings(quint16 port, const QUuid& sessionId,
                                                  const QString& hookToken)
{
    const QString folder = settingsFolderPath();
    preparePrivateFolder(folder);

    const QString id = uuidText(sessionId);
    const QString base = u"http://127.0.0.1:" + QString::number(port) + u"/sessions/" + id + u"/hooks/";
    const QString bash = QStringLiteral("Bash");
    QJsonObject hooks;
    hooks.insert(u"UserPromptSubmit", QJsonArray{simpleHook(base + u"user-prompt-submit", hookToken)});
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
    const QString path = folder + u'/' + id + u".json";
    if (const auto error = writeFileAtomically(path, data, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw SessionPreparationError(*error);
    return fileUrl(path);
}

void ClaudeSettingsWriter::preparePrivateFolder(const QString& path)
{
    // The hooks in this file run as the user, so another local user must never be able to plant
    // or swap it: the folder has to be our own real folder, closed to everyone else.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        throw SessionPreparationError(u"Could not create folder " + parent);
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        throw SessionPreparationError(u"Could not create folder " + path + u": " + errnoText());

    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        struct stat entry {};
        if (::lstat(encoded.constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            throw SessionPreparationError(refusal(path, QStringLiteral("it is a symbolic link.")));
        if (openError == ENOTDIR)
            throw SessionPreparationError(refusal(path, QStringLiteral("it is not a folder.")));
        errno = openError;
        throw SessionPreparationError(u"Could not open folder " + path + u": " + errnoText());
    }
    struct stat info {};
    QString problem;
    if (::fstat(fd, &info) != 0)
        problem = u"Could not inspect folder " + path + u": " + errnoText();
    else if (info.st_uid != ::geteuid())
        problem = refusal(path, QStringLiteral("it belongs to another user."));
    else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        problem = u"Could not restrict folder " + path + u": " + errnoText();
    ::close(fd);
    if (!problem.isEmpty())
        throw SessionPreparationError(problem);
}

QJsonObject ClaudeSettingsWriter::simpleHook(const QString& url, const QString& hookToken)
{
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

QJsonObject ClaudeSettingsWriter::matcherHook(const QString& matcher, const QString& url,
                                              const QString& hookToken)
{
    QJsonObject hook = simpleHook(url, hookToken);
    hook.insert(u"matcher", matcher);
    return hook;
}

} // namespace kestrum

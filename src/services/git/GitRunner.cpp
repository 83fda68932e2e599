#include "services/git/GitRunner.h"

#include <QMutex>
#include <QProcess>
#include <QStringDecoder>

namespace kestrum {

namespace {

QMutex executableMutex;
QString executableOverride;

} // namespace

GitLaunchError::GitLaunchError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

QString GitResult::outputText() const
{
    return QString::fromUtf8(standardOutput);
}

QString GitResult::failureMessage() const
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(standardError);
    const QString message = decoded.trimmed();
    if (decoder.hasError() || message.isEmpty())
        return QStringLiteral("git exited with ") + QString::number(exitStatus);
    return message;
}

const QStringList& GitRunner::repositoryEnvironmentVariables()
{
    static const QStringList names = {
        QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
        QStringLiteral("GIT_CONFIG"),
        QStringLiteral("GIT_CONFIG_PARAMETERS"),
        QStringLiteral("GIT_CONFIG_COUNT"),
        QStringLiteral("GIT_OBJECT_DIRECTORY"),
        QStringLiteral("GIT_DIR"),
        QStringLiteral("GIT_WORK_TREE"),
        QStringLiteral("GIT_IMPLICIT_WORK_TREE"),
        QStringLiteral("GIT_GRAFT_FILE"),
        QStringLiteral("GIT_INDEX_FILE"),
        QStringLiteral("GIT_NO_REPLACE_OBJECTS"),
        QStringLiteral("GIT_REPLACE_REF_BASE"),
        QStringLiteral("GIT_PREFIX"),
        QStringLiteral("GIT_INTERNAL_SUPER_PREFIX"),
        QStringLiteral("GIT_SHALLOW_FILE"),
        QStringLiteral("GIT_COMMON_DIR"),
    };
    return names;
}

QProcessEnvironment GitRunner::childEnvironment(const QProcessEnvironment& additions)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : repositoryEnvironmentVariables())
        environment.remove(name);
    for (const QString& name : additions.keys())
        environment.insert(name, additions.value(name));
    return environment;
}

void GitRunner::setExecutableOverride(const QString& path)
{
    QMutexLocker lock(&executableMutex);
    executableOverride = path;
}

QString GitRunner::executable()
{
    QMutexLocker lock(&executableMutex);
    return executableOverride.isEmpty() ? QString::fromLatin1(defaultExecutable) : executableOverride;
}

GitResult GitRunner::run(const QString& folder, const QStringList& arguments, const GitRunOptions& options)
{
    QProcess process;
    process.setProgram(executable());
    process.setArguments(QStringList{QStringLiteral("-C"), folder} + arguments);
    process.setProcessEnvironment(childEnvironment(options.environment));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(options.forwardOutput ? QProcess::ForwardedChannels
                                                        : QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(-1))
        throw GitLaunchError(process.errorString());
    // No time-out: a long diff is still a success, and the wait keeps reading both pipes.
    process.waitForFinished(-1);

    GitResult result;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitStatus = process.exitCode();
    if (result.crashed && result.exitStatus == 0)
        result.exitStatus = -1;
    if (!options.forwardOutput) {
        result.standardOutput = process.readAllStandardOutput();
        result.standardError = process.readAllStandardError();
    }
    return result;
}

} // namespace kestrum

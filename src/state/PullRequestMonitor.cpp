/*
 * Reads a checkout's pull request by running gh through a login zsh on a pool thread, then stores
 * the result in a workspace or observed repository on the application thread. refresh() resolves
 * the path inside a posted call. readSnapshot() then runs readSnapshotSync() off that thread and
 * delivers the snapshot back, where QPointer checks drop it if the target is gone.
 * readSnapshotSync() turns gh's JSON into a snapshot, and any failure, including a time-out, into
 * an empty snapshot with error text; "no pull request" answers leave the error empty.
 */
#include "state/PullRequestMonitor.h"

#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "platform/MainThreadDelivery.h"
#include "state/ObservedRepositoryRuntime.h"
#include "state/WorkspaceRuntime.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QThreadPool>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace kestrum {

namespace {

// These are the JSON fields snapshot() reads back; a field gh omits leaves that snapshot member at
// its default.
const QString ghCommand = QStringLiteral(
    "gh pr view --json number,title,url,state,isDraft,mergedAt,changedFiles,additions,deletions");

// A failed step of a reading, with its description.
struct ReadFailure {
    // Thrown only inside this file and caught in readSnapshotSync(); an empty description ends as
    // the generic error text.
    QString description;
};

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // decode() still replaces bad bytes, but hasError() records them, so invalid UTF-8 is rejected
    // as a whole.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Runs gh in `repo` through the login shell. The shell leads a process group of its own so that a
// time-out also ends gh and whatever gh started.
QString runGh(const QString& repo, std::chrono::milliseconds timeLimit)
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/zsh"));
    process.setArguments({QStringLiteral("-l"), QStringLiteral("-c"), ghCommand});
    process.setWorkingDirectory(repo);
    process.setStandardInputFile(QProcess::nullDevice());
    // setpgid(0, 0) in the child makes the shell's pid its group id, which the negative-pid kill
    // relies on.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    // -1 waits without limit for the start itself; only the running command is bounded by the time
    // limit.
    if (!process.waitForStarted(-1))
        throw ReadFailure{process.errorString()};
    // Waiting keeps both pipes drained, so a large answer cannot stall gh.
    if (!process.waitForFinished(int(timeLimit.count())) && process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        // The negative pid signals the whole group; this wait reaps the shell before the time-out
        // is reported with an empty description.
        process.waitForFinished(-1);
        throw ReadFailure{QString()};
    }
    // A crash counts as status -1, so standard error is read then too, falling back to "gh exited
    // with -1" when that text is not valid UTF-8.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (status != 0) {
        const std::optional<QString> message = strictUtf8(process.readAllStandardError());
        throw ReadFailure{message ? message->trimmed()
                                  : QStringLiteral("gh exited with ") + QString::number(status)};
    }
    // Output that is not valid UTF-8 becomes empty text, which snapshot() treats as no pull
    // request.
    return strictUtf8(process.readAllStandardOutput()).value_or(QString());
}

std::optional<qint64> integerValue(const QJsonValue& value)
{
    // JSON numbers are doubles: 12.5 fails the round trip and gives nullopt, while 12.0 gives 12.
    if (!value.isDouble())
        return std::nullopt;
    const qint64 integer = value.toInteger();
    if (double(integer) != value.toDouble())
        return std::nullopt;
    return integer;
}

std::optional<QString> stringValue(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Draft wins first, then a merged state or a non-empty mergedAt, and only then open or closed.
// Example: state "closed" with mergedAt set gives merged; a missing state with no merge gives
// unknown.
PullRequestStatus status(const std::optional<QString>& state, bool isDraft,
                         const std::optional<QString>& mergedAt)
{
    if (isDraft)
        return PullRequestStatus::draft;
    if (state == u"merged")
        return PullRequestStatus::merged;
    if (mergedAt && !mergedAt->isEmpty())
        return PullRequestStatus::merged;
    if (!state)
        return PullRequestStatus::unknown;
    if (state == u"open")
        return PullRequestStatus::open;
    if (state == u"closed")
        return PullRequestStatus::closed;
    return PullRequestStatus::unknown;
}

PullRequestSnapshot snapshot(const QString& output)
{
    PullRequestSnapshot result = PullRequestSnapshot::empty();
    // Set before any parsing, so even an empty answer records when it was read.
    result.lastUpdated = QDateTime::currentDateTimeUtc();
    // gh printing nothing counts as no pull request: the empty snapshot with no error.
    if (output.trimmed().isEmpty())
        return result;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ReadFailure{parseError.errorString()};
    if (!document.isObject())
        throw ReadFailure{QStringLiteral("Could not parse pull request information.")};

    const QJsonObject object = document.object();
    result.number = integerValue(object.value(u"number"));
    result.title = stringValue(object.value(u"title"));
    if (const std::optional<QString> url = stringValue(object.value(u"url"))) {
        const QUrl parsed(*url, QUrl::StrictMode);
        // StrictMode rejects malformed text; an invalid or empty URL leaves url unset instead of
        // failing the reading.
        if (parsed.isValid() && !parsed.isEmpty())
            result.url = parsed;
    }
    std::optional<QString> state = stringValue(object.value(u"state"));
    // Lower-cased so that "OPEN" and "open" match the same case in status().
    if (state)
        state = state->toLower();
    const QJsonValue isDraft = object.value(u"isDraft");
    result.status =
        status(state, isDraft.isBool() && isDraft.toBool(), stringValue(object.value(u"mergedAt")));
    // Missing or non-integer counts read as 0, while number stays empty in that case.
    result.changedFiles = integerValue(object.value(u"changedFiles")).value_or(0);
    result.additions = integerValue(object.value(u"additions")).value_or(0);
    result.deletions = integerValue(object.value(u"deletions")).value_or(0);
    return result;
}

bool isNoPullRequestError(const QString& text)
{
    // Both wordings are matched case-insensitively anywhere in the error text.
    return text.contains(u"no pull requests found", Qt::CaseInsensitive) ||
           text.contains(u"no pull request found", Qt::CaseInsensitive);
}

QString normalizedErrorMessage(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Could not read pull request information.");
    // Shell messages about a missing gh are replaced by one readable message; any other text is
    // shown trimmed.
    if (trimmed.contains(u"command not found: gh", Qt::CaseInsensitive) ||
        trimmed.contains(u"no such file or directory: gh", Qt::CaseInsensitive) ||
        trimmed.contains(u"env: gh: no such file or directory", Qt::CaseInsensitive))
        return QStringLiteral("GitHub CLI not found in login shell PATH.");
    return trimmed;
}

QString primaryRepoPath(const WorkspaceRuntime& workspace)
{
    if (!workspace.git().repoRoot.isEmpty())
        return workspace.git().repoRoot;
    return urlPath(workspace.record().path);
}

} // namespace

PullRequestMonitor::PullRequestMonitor(std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent), m_timeLimit(timeLimit)
{
}

PullRequestSnapshot PullRequestMonitor::readSnapshotSync(const QString& repo,
                                                         std::chrono::milliseconds timeLimit)
{
    PullRequestSnapshot failed = PullRequestSnapshot::empty();
    // A missing folder is reported without starting a shell.
    if (!QFileInfo(repo).isDir()) {
        failed.lastUpdated = QDateTime::currentDateTimeUtc();
        failed.error = QStringLiteral("Repository path no longer exists.");
        return failed;
    }
    try {
        return snapshot(runGh(repo, timeLimit));
    } catch (const ReadFailure& failure) {
        failed.lastUpdated = QDateTime::currentDateTimeUtc();
        // A "no pull request" answer is not an error: the snapshot stays empty with no error text.
        if (!isNoPullRequestError(failure.description))
            failed.error = normalizedErrorMessage(failure.description);
        return failed;
    }
}

template <typename Store>
void PullRequestMonitor::readSnapshot(const QString& repo, Store store) const
{
    // The job captures copies of repo, the time limit and the store, not this monitor.
    externalCommandPool().start([repo, timeLimit = m_timeLimit, store = std::move(store)]() mutable {
        PullRequestSnapshot result = readSnapshotSync(repo, timeLimit);
        deliverToMainThread(
            [store = std::move(store), result = std::move(result)]() mutable { store(std::move(result)); });
    });
}

void PullRequestMonitor::refresh(WorkspaceRuntime* workspace)
{
    // The path is read inside the posted call, after the QPointer check, not at the time refresh()
    // is called.
    postTo(this, [this, target = QPointer(workspace)] {
        if (!target)
            return;
        readSnapshot(primaryRepoPath(*target), [target](PullRequestSnapshot result) {
            if (target)
                target->setPullRequest(std::move(result));
        });
    });
}

void PullRequestMonitor::refresh(ObservedRepositoryRuntime* repository)
{
    // The hidden flag is read synchronously here, so repository must not be null.
    if (repository->record().isHidden)
        return;
    postTo(this, [this, target = QPointer(repository)] {
        if (!target)
            return;
        // Hiding after this point does not stop the reading or the store.
        readSnapshot(urlPath(target->record().root), [target](PullRequestSnapshot result) {
            if (target)
                target->setPullRequest(std::move(result));
        });
    });
}

} // namespace kestrum

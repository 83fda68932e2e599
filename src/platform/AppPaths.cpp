/*
 * Resolves the application's data, runtime and home folders. Each comes from a process-wide
 * override when one is set, else from the XDG locations that Qt and the environment report. The
 * overrides share one function-local struct guarded by its mutex; setters write under the same
 * mutex, and an empty path clears an override, which is all clearOverrides does. The fallback runs
 * after the lock is released, so one that creates folders does not hold it.
 */
#include "platform/AppPaths.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kestrum {

namespace {

struct Overrides {
    QMutex mutex;
    QString applicationSupport;
    QString temporary;
    QString home;
};

Overrides& overrides() {
    static Overrides instance;
    return instance;
}

// The member pointer picks which override to read; the value is copied out under the lock.
QString overrideOr(QString Overrides::*field, QString (*fallback)()) {
    Overrides& o = overrides();
    {
        QMutexLocker lock(&o.mutex);
        if (!(o.*field).isEmpty())
            return o.*field;
    }
    return fallback();
}

// $XDG_RUNTIME_DIR when it names a folder of this user's that this user may write and nobody else may enter.
QString usableRuntimeFolder() {
    const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    // Rejects a missing path, a non-folder, one owned by another effective user, any group or
    // other permission bit, and no write and search access for us: a mode of 0711 fails the 077
    // test.
    if (::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0 || ::access(encoded.constData(), W_OK | X_OK) != 0)
        return {};
    return QDir::cleanPath(path);
}

void setOverride(QString Overrides::*field, const QString& path) {
    QMutexLocker lock(&overrides().mutex);
    overrides().*field = path;
}

} // namespace

QString AppPaths::applicationSupport() {
    return overrideOr(&Overrides::applicationSupport, []() -> QString {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Kestrum";
    });
}

QString AppPaths::temporary() {
    return overrideOr(&Overrides::temporary, []() -> QString {
        if (QString runtime = usableRuntimeFolder(); !runtime.isEmpty())
            return runtime;
        // Never the shared temporary folder, where other users could reach our files: a private folder of our
        // own in the user's cache folder instead.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        // A true answer from createFolders, or a non-empty one from preparePrivateFolder, is taken
        // as failure and yields an empty path.
        if (cache.isEmpty() || createFolders(cache, 0700))
            return {};
        const QString own = cache + u"/Kestrum";
        return preparePrivateFolder(own) ? QString() : own;
    });
}

QString AppPaths::home() {
    return overrideOr(&Overrides::home, []() -> QString { return QDir::homePath(); });
}

QString AppPaths::loginName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the limit is unknown, and the buffer then falls back to 16384 bytes.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when no entry exists, so result is checked as well
    // as the return code.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return qEnvironmentVariable("USER");
}

void AppPaths::setApplicationSupportOverride(const QString& path) {
    setOverride(&Overrides::applicationSupport, path);
}

void AppPaths::setTemporaryOverride(const QString& path) {
    setOverride(&Overrides::temporary, path);
}

void AppPaths::setHomeOverride(const QString& path) {
    setOverride(&Overrides::home, path);
}

void AppPaths::clearOverrides() {
    setApplicationSupportOverride({});
    setTemporaryOverride({});
    setHomeOverride({});
}

} // namespace kestrum

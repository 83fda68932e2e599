#include "platform/AppPaths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

#include <pwd.h>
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

Overrides& overrides()
{
    static Overrides instance;
    return instance;
}

QString overrideOr(QString Overrides::*field, QString (*fallback)())
{
    Overrides& o = overrides();
    {
        QMutexLocker lock(&o.mutex);
        if (!(o.*field).isEmpty())
            return o.*field;
    }
    return fallback();
}

void setOverride(QString Overrides::*field, const QString& path)
{
    QMutexLocker lock(&overrides().mutex);
    overrides().*field = path;
}

} // namespace

QString AppPaths::applicationSupport()
{
    return overrideOr(&Overrides::applicationSupport, []() -> QString {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Kestrum";
    });
}

QString AppPaths::temporary()
{
    return overrideOr(&Overrides::temporary, []() -> QString {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return runtime.isEmpty() ? QDir::tempPath() : runtime;
    });
}

QString AppPaths::home()
{
    return overrideOr(&Overrides::home, []() -> QString { return QDir::homePath(); });
}

QString AppPaths::loginName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result
        && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return qEnvironmentVariable("USER");
}

void AppPaths::setApplicationSupportOverride(const QString& path)
{
    setOverride(&Overrides::applicationSupport, path);
}

void AppPaths::setTemporaryOverride(const QString& path)
{
    setOverride(&Overrides::temporary, path);
}

void AppPaths::setHomeOverride(const QString& path)
{
    setOverride(&Overrides::home, path);
}

void AppPaths::clearOverrides()
{
    setApplicationSupportOverride({});
    setTemporaryOverride({});
    setHomeOverride({});
}

} // namespace kestrum

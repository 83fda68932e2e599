#include "services/hooks/HookToken.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace kestrum {

QString makeHookToken() {
    QByteArray bytes(32, '\0');
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, size_t(bytes.size() - filled), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A guessable token would open the hook endpoint to every local process and web page.
        if (got <= 0)
            qFatal("Could not read random bytes for the hook token: %s", std::strerror(errno));
        filled += got;
    }
    return QString::fromLatin1(bytes.toHex());
}

} // namespace kestrum

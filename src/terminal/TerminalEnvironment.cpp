/*
 * Builds a terminal child's environment from fixed terminal type, colour and locale entries, then
 * adds the listed variables only when the application has them.
 */
#include "TerminalEnvironment.h"

#include <clocale>
#include <locale.h>

namespace kestrum {

QStringList defaultTerminalEnvironment(const QProcessEnvironment& application, bool enUsUtf8Available) {
    QStringList result{
        QStringLiteral("TERM=xterm-256color"),
        QStringLiteral("COLORTERM=truecolor"),
        enUsUtf8Available ? QStringLiteral("LANG=en_US.UTF-8") : QStringLiteral("LANG=C.UTF-8"),
    };
    static const char* const inherited[] = {
        "LOGNAME",
        "USER",
        "DISPLAY",
        "LC_TYPE",
        "HOME",
        // What DISPLAY is to X11, these are to Wayland and the desktop session.
        "WAYLAND_DISPLAY",
        "XDG_RUNTIME_DIR",
        "DBUS_SESSION_BUS_ADDRESS",
    };
    for (const char* name : inherited) {
        const QString key = QString::fromLatin1(name);
        // Absent variables are skipped rather than set empty.
        if (application.contains(key))
            result.append(key + QLatin1Char('=') + application.value(key));
    }
    return result;
}

QStringList defaultTerminalEnvironment() {
    // Static, so the locale is probed on the first call only and that answer holds for the
    // process.
    static const bool available = localeIsAvailable("en_US.UTF-8");
    return defaultTerminalEnvironment(QProcessEnvironment::systemEnvironment(), available);
}

bool localeIsAvailable(const char* name) {
    // Null means the locale cannot be loaded for every category; otherwise the handle serves only
    // this test and is freed at once.
    locale_t locale = ::newlocale(LC_ALL_MASK, name, locale_t(nullptr));
    if (!locale)
        return false;
    ::freelocale(locale);
    return true;
}

} // namespace kestrum

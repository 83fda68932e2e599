#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

namespace kestrum {

// The size at which the open-in menus draw an application's icon, in logical pixels.
inline constexpr int workspaceOpenIconSize = 16;

// One application that can open a folder. On the Linux desktop the bundle identifier is the
// application's desktop-file id (with its ".desktop") and its location is the desktop file.
struct WorkspaceOpenApplication {
    QString bundleIdentifier;
    QString displayName;
    // Symbol drawn when there is no icon: the destination's for a known one, "app" otherwise.
    QString systemImage;
    QUrl applicationUrl;
    // The desktop's icon for the application; null when it has none that can be drawn.
    QIcon icon;
    bool isKnown = false;

    // Identity only: the displayed fields and the icon take no part.
    friend bool operator==(const WorkspaceOpenApplication& a, const WorkspaceOpenApplication& b)
    {
        return a.bundleIdentifier == b.bundleIdentifier && a.applicationUrl == b.applicationUrl;
    }
};

} // namespace kestrum

/*
 * Maps each well-known destination to its menu name, its fallback symbol and the Linux
 * desktop-file ids that can stand for it, and keeps the one list that fixes the order they are
 * offered in. Every list here is a function-local static built on first use and returned by
 * reference, so it stays valid for the whole process.
 */
#include "services/opening/WorkspaceOpenDestination.h"

namespace kestrum {

const QList<WorkspaceOpenDestination>& allWorkspaceOpenDestinations()
{
    // Every enumerator appears once, so each destination is tried once per listing.
    static const QList<WorkspaceOpenDestination> all = {
        WorkspaceOpenDestination::bbedit,   WorkspaceOpenDestination::finder,
        WorkspaceOpenDestination::terminal, WorkspaceOpenDestination::iterm2,
        WorkspaceOpenDestination::xcode,    WorkspaceOpenDestination::pycharm,
    };
    return all;
}

QString displayName(WorkspaceOpenDestination destination)
{
    switch (destination) {
    case WorkspaceOpenDestination::bbedit:
        return QStringLiteral("BBEdit");
    case WorkspaceOpenDestination::finder:
        // Linux has no Finder; the entry is whichever file manager the desktop uses.
        return QStringLiteral("File Manager");
    case WorkspaceOpenDestination::terminal:
        return QStringLiteral("Terminal");
    case WorkspaceOpenDestination::iterm2:
        return QStringLiteral("iTerm2");
    case WorkspaceOpenDestination::xcode:
        return QStringLiteral("Xcode");
    case WorkspaceOpenDestination::pycharm:
        return QStringLiteral("PyCharm");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it gets
    // an empty name.
    return {};
}

QString systemImage(WorkspaceOpenDestination destination)
{
    switch (destination) {
    case WorkspaceOpenDestination::bbedit:
        return QStringLiteral("doc.text");
    case WorkspaceOpenDestination::finder:
        return QStringLiteral("folder");
    case WorkspaceOpenDestination::terminal:
    case WorkspaceOpenDestination::iterm2:
        return QStringLiteral("terminal");
    case WorkspaceOpenDestination::xcode:
        return QStringLiteral("hammer");
    case WorkspaceOpenDestination::pycharm:
        return QStringLiteral("shippingbox");
    }
    // As above, an unknown value gets an empty symbol.
    return {};
}

const QStringList& bundleIdentifiers(WorkspaceOpenDestination destination)
{
    // One shared empty list serves the destinations with no Linux version and unknown values, so a
    // reference is always returned.
    static const QStringList none;
    // Every id in these lists is kept out of the other applications in the menu, even when a
    // different id of the same list is the one installed.
    static const QStringList fileManagers = {
        QStringLiteral("org.gnome.Nautilus.desktop"),
        QStringLiteral("org.kde.dolphin.desktop"),
        QStringLiteral("thunar.desktop"),
        QStringLiteral("nemo.desktop"),
        QStringLiteral("caja.desktop"),
        QStringLiteral("pcmanfm-qt.desktop"),
        QStringLiteral("pcmanfm.desktop"),
    };
    // These ids also decide which applications start with the folder as their working directory
    // rather than receiving it as an argument.
    static const QStringList terminals = {
        QStringLiteral("org.gnome.Console.desktop"), QStringLiteral("org.gnome.Terminal.desktop"),
        QStringLiteral("org.kde.konsole.desktop"),   QStringLiteral("xfce4-terminal.desktop"),
        QStringLiteral("mate-terminal.desktop"),     QStringLiteral("lxterminal.desktop"),
        QStringLiteral("qterminal.desktop"),         QStringLiteral("com.gexperts.Tilix.desktop"),
        QStringLiteral("terminator.desktop"),        QStringLiteral("kitty.desktop"),
        QStringLiteral("Alacritty.desktop"),         QStringLiteral("debian-xterm.desktop"),
    };
    static const QStringList pycharms = {
        QStringLiteral("jetbrains-pycharm.desktop"),
        QStringLiteral("jetbrains-pycharm-ce.desktop"),
        QStringLiteral("pycharm-professional.desktop"),
        QStringLiteral("pycharm-community.desktop"),
        QStringLiteral("com.jetbrains.PyCharm-Professional.desktop"),
        QStringLiteral("com.jetbrains.PyCharm-Community.desktop"),
    };
    switch (destination) {
    case WorkspaceOpenDestination::finder:
        return fileManagers;
    case WorkspaceOpenDestination::terminal:
        return terminals;
    case WorkspaceOpenDestination::pycharm:
        return pycharms;
    case WorkspaceOpenDestination::bbedit:
    case WorkspaceOpenDestination::iterm2:
    case WorkspaceOpenDestination::xcode:
        return none;
    }
    return none;
}

} // namespace kestrum

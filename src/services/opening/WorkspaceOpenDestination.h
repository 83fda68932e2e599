#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrum {

// The well-known places to open a folder, offered first and in this order.
enum class WorkspaceOpenDestination { bbedit, finder, terminal, iterm2, xcode, pycharm };

const QList<WorkspaceOpenDestination>& allWorkspaceOpenDestinations();

QString displayName(WorkspaceOpenDestination destination);
QString systemImage(WorkspaceOpenDestination destination);

// The desktop-file ids that stand for the destination on Linux, tried in this order. Empty for the
// applications that have no Linux version. For `finder` these are the fallbacks used when the
// desktop's default folder handler is not a file manager.
const QStringList& bundleIdentifiers(WorkspaceOpenDestination destination);

} // namespace kestrum

// GIO's headers use the name "signals", which Qt can define as a macro: they come before any Qt header.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "services/opening/WorkspaceOpener.h"

#include "platform/FileUrl.h"
#include "platform/MainThread.h"
#include "services/opening/WorkspaceOpenDestination.h"

#include <QCollator>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QSet>

#include <algorithm>
#include <memory>

namespace kestrum {
namespace {

constexpr const char* folderContentType = "inode/directory";
constexpr auto desktopSuffix = QLatin1StringView(".desktop");

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GKeyFileUnref {
    void operator()(GKeyFile* keyFile) const { g_key_file_unref(keyFile); }
};

GObjectPtr<GDesktopAppInfo> installedApplication(const QString& desktopId)
{
    return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(desktopId.toUtf8().constData()));
}

bool isFileManager(GDesktopAppInfo* info)
{
    const char* categories = g_desktop_app_info_get_categories(info);
    return categories &&
           QString::fromUtf8(categories).split(u';', Qt::SkipEmptyParts).contains(u"FileManager");
}

// The folder handler the user chose for the desktop, when it is a file manager at all; some users
// make an editor their folder handler, and that is not what "File Manager" should open.
GObjectPtr<GDesktopAppInfo> defaultFileManager()
{
    GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_type(folderContentType, FALSE));
    if (!handler || !G_IS_DESKTOP_APP_INFO(handler.get()) ||
        !isFileManager(G_DESKTOP_APP_INFO(handler.get())))
        return nullptr;
    return GObjectPtr<GDesktopAppInfo>(G_DESKTOP_APP_INFO(handler.release()));
}

// The desktop's icon for the application if it can be drawn at menu size; null otherwise.
QIcon iconOf(GAppInfo* info)
{
    // Icons need a GUI application; without one there is nothing to draw them on.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    GIcon* desktopIcon = g_app_info_get_icon(info);
    if (!desktopIcon)
        return {};
    QIcon icon;
    if (G_IS_THEMED_ICON(desktopIcon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(desktopIcon));
        for (; names && *names && icon.isNull(); ++names)
            icon = QIcon::fromTheme(QString::fromUtf8(*names));
    } else if (G_IS_FILE_ICON(desktopIcon)) {
        GCharPtr path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(desktopIcon))));
        if (path)
            icon = QIcon(QFile::decodeName(path.get()));
    }
    if (icon.isNull() || icon.pixmap(QSize(workspaceOpenIconSize, workspaceOpenIconSize)).isNull())
        return {};
    return icon;
}

// The entry's identity, location and icon; the caller fills in the name and the symbol.
std::optional<WorkspaceOpenApplication> applicationEntry(GDesktopAppInfo* info, const QString& fallbackId)
{
    const char* fileName = g_desktop_app_info_get_filename(info);
    const char* id = g_app_info_get_id(G_APP_INFO(info));
    WorkspaceOpenApplication application;
    application.bundleIdentifier = id ? QString::fromUtf8(id) : fallbackId;
    if (!fileName || application.bundleIdentifier.isEmpty())
        return std::nullopt;
    application.applicationUrl = fileUrl(QFile::decodeName(fileName));
    application.icon = iconOf(G_APP_INFO(info));
    return application;
}

QString applicationDisplayName(GDesktopAppInfo* info, const QString& desktopId)
{
    GCharPtr name(g_desktop_app_info_get_locale_string(info, G_KEY_FILE_DESKTOP_KEY_NAME));
    const QString text = name ? QString::fromUtf8(name.get()).trimmed() : QString();
    if (!text.isEmpty())
        return text;
    return desktopId.endsWith(desktopSuffix) ? desktopId.chopped(desktopSuffix.size()) : desktopId;
}

QList<WorkspaceOpenApplication> knownApplications()
{
    QList<WorkspaceOpenApplication> known;
    for (const WorkspaceOpenDestination destination : allWorkspaceOpenDestinations()) {
        GObjectPtr<GDesktopAppInfo> info;
        QString candidate;
        if (destination == WorkspaceOpenDestination::finder)
            info = defaultFileManager();
        for (const QString& id : bundleIdentifiers(destination)) {
            if (info)
                break;
            info = installedApplication(id);
            candidate = id;
        }
        if (!info)
            continue;
        std::optional<WorkspaceOpenApplication> entry = applicationEntry(info.get(), candidate);
        if (!entry)
            continue;
        entry->displayName = displayName(destination);
        entry->systemImage = systemImage(destination);
        entry->isKnown = true;
        known.append(std::move(*entry));
    }
    return known;
}

bool startsInFolder(const QString& desktopId)
{
    // Terminals take no folder argument: given one, they would run it as a command.
    return bundleIdentifiers(WorkspaceOpenDestination::terminal).contains(desktopId) ||
           bundleIdentifiers(WorkspaceOpenDestination::iterm2).contains(desktopId);
}

WorkspaceOpenFailure failureFrom(GError* error)
{
    WorkspaceOpenFailure failure{QString::fromUtf8(g_quark_to_string(error->domain)), error->code,
                                 QString::fromUtf8(error->message)};
    g_error_free(error);
    return failure;
}

// Runs on a pool thread: spawning can block briefly, and a D-Bus activated application may wait on the bus.
std::optional<WorkspaceOpenFailure> launch(const QByteArray& entryPath, const QString& folderPath,
                                           bool inWorkingDirectory)
{
    GError* error = nullptr;
    std::unique_ptr<GKeyFile, GKeyFileUnref> keyFile(g_key_file_new());
    if (!g_key_file_load_from_file(keyFile.get(), entryPath.constData(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                   &error))
        return failureFrom(error);

    GObjectPtr<GDesktopAppInfo> info;
    if (inWorkingDirectory) {
        // The entry's own working-directory key starts the terminal in the folder; D-Bus activation
        // would hand the start to an already running instance and lose the folder.
        g_key_file_set_string(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_PATH,
                              QFile::encodeName(folderPath).constData());
        g_key_file_set_boolean(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP,
                               G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE, FALSE);
        info.reset(g_desktop_app_info_new_from_keyfile(keyFile.get()));
    } else {
        info.reset(g_desktop_app_info_new_from_filename(entryPath.constData()));
    }
    if (!info) {
        // GIO refuses an entry whose program is missing without saying why.
        return WorkspaceOpenFailure{
            QString::fromUtf8(g_quark_to_string(G_IO_ERROR)), G_IO_ERROR_NOT_FOUND,
            QStringLiteral("The application's program is not installed, or its desktop entry is not valid.")};
    }

    // The folder travels as one URI inside the argument list: GIO never hands it to a shell.
    const QByteArray uri = QUrl::fromLocalFile(folderPath).toEncoded();
    GList folderUris{const_cast<char*>(uri.constData()), nullptr, nullptr};
    if (!g_app_info_launch_uris(G_APP_INFO(info.get()), inWorkingDirectory ? nullptr : &folderUris, nullptr,
                                &error))
        return failureFrom(error);
    return std::nullopt;
}

} // namespace

QList<WorkspaceOpenApplication> WorkspaceOpener::applications(const QUrl& folder)
{
    Q_UNUSED(folder) // every folder is opened by the applications of the folder type
    QList<WorkspaceOpenApplication> result = knownApplications();

    QSet<QString> skipped;
    for (const WorkspaceOpenApplication& application : std::as_const(result))
        skipped.insert(application.bundleIdentifier);
    for (const WorkspaceOpenDestination destination : allWorkspaceOpenDestinations()) {
        for (const QString& id : bundleIdentifiers(destination))
            skipped.insert(id);
    }

    QList<WorkspaceOpenApplication> others;
    GList* handlers = g_app_info_get_all_for_type(folderContentType);
    for (GList* item = handlers; item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info))
            continue;
        const char* id = g_app_info_get_id(info);
        if (!id)
            continue;
        const QString desktopId = QString::fromUtf8(id);
        // Marking the id as seen here keeps the first copy the system gives of each application.
        if (skipped.contains(desktopId))
            continue;
        skipped.insert(desktopId);
        std::optional<WorkspaceOpenApplication> entry = applicationEntry(G_DESKTOP_APP_INFO(info), desktopId);
        if (!entry)
            continue;
        entry->displayName = applicationDisplayName(G_DESKTOP_APP_INFO(info), desktopId);
        entry->systemImage = QStringLiteral("app");
        others.append(std::move(*entry));
    }
    g_list_free_full(handlers, g_object_unref);

    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(others.begin(), others.end(), [&](const auto& a, const auto& b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    result.append(others);
    return result;
}

void WorkspaceOpener::open(const QUrl& folder, const WorkspaceOpenApplication& application,
                           WorkspaceOpenCompletion completion)
{
    const QByteArray entryPath = QFile::encodeName(urlPath(application.applicationUrl));
    const QString folderPath = urlPath(folder);
    const bool inWorkingDirectory = startsInFolder(application.bundleIdentifier);
    userInitiatedPool().start([entryPath, folderPath, inWorkingDirectory,
                               completion = std::move(completion)] {
        const std::optional<WorkspaceOpenFailure> failure = launch(entryPath, folderPath, inWorkingDirectory);
        QCoreApplication* app = QCoreApplication::instance();
        if (app && completion)
            postTo(app, [completion, failure] { completion(failure); });
    });
}

} // namespace kestrum

/*
 * Produces the version and build texts the About window shows. Both current() and displayString()
 * pass each text through present, so an empty text and a missing one read alike.
 */
#include "models/AppVersionInfo.h"

#include "platform/BuildInfo.h"

namespace kestrum {

namespace {

std::optional<QString> present(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

AppVersionInfo AppVersionInfo::current() {
    return {present(buildinfo::version()), present(buildinfo::build())};
}

QString AppVersionInfo::displayString() const {
    const std::optional<QString> shownVersion = present(version);
    const std::optional<QString> shownBuild = present(build);
    // Tested from both texts down to neither, so the fullest label wins.
    if (shownVersion && shownBuild)
        return u"Version " + *shownVersion + u" (" + *shownBuild + u')';
    if (shownVersion)
        return u"Version " + *shownVersion;
    if (shownBuild)
        return u"Build " + *shownBuild;
    return QStringLiteral("Development build");
}

} // namespace kestrum

/*
 * Checks how AppVersionInfo turns an optional version and build number into its display string,
 * and that current() takes the build's values.
 */
#include "models/AppVersionInfo.h"

#include "platform/BuildInfo.h"

#include <gtest/gtest.h>

using kestrum::AppVersionInfo;

TEST(AppVersionInfo, DisplayString) {
    struct Case {
        std::optional<QString> version;
        std::optional<QString> build;
        const char* expected;
    };
    // Each pair of rows differs only in nullopt versus empty string and expects the same text, so
    // an empty value counts as absent. Version alone gives "Version 1.4", build alone "Build 212".
    const Case cases[] = {
        {u"1.4"_qs, u"212"_qs, "Version 1.4 (212)"},
        {u"1.4"_qs, std::nullopt, "Version 1.4"},
        {u"1.4"_qs, u""_qs, "Version 1.4"},
        {std::nullopt, u"212"_qs, "Build 212"},
        {u""_qs, u"212"_qs, "Build 212"},
        {std::nullopt, std::nullopt, "Development build"},
        {u""_qs, u""_qs, "Development build"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppVersionInfo({c.version, c.build}).displayString(), QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(AppVersionInfo, CurrentTakesTheBuildsValuesAndDropsEmptyOnes) {
    const AppVersionInfo current = AppVersionInfo::current();
    EXPECT_EQ(current.version, std::optional(kestrum::buildinfo::version()));
    // The default build sets no build number.
    if (kestrum::buildinfo::build().isEmpty())
        EXPECT_EQ(current.build, std::nullopt);
    else
        EXPECT_EQ(current.build, std::optional(kestrum::buildinfo::build()));
}

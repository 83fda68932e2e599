/*
 * Exercises the settings store, which saves the settings document as settings.yaml and loads it
 * from that file or, when only the older file exists, from settings.json beside it. The tests go
 * through a fixture that points a fresh store at settings.yaml in a temporary folder. Most read
 * cases run through runReadCases, which writes a text, loads it, and then either checks the
 * document or checks the failure kind. A load never changes the files. The first save after a
 * failed load moves the unreadable file aside under a timestamped name, and reset moves both files
 * aside. Normalising of the split, the branch prefix and the bundle identifier is checked both on
 * load and directly.
 */
#include "services/stores/AppSettingsStore.h"

#include "platform/FileUrl.h"
#include "support/StoreTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace kestrum;
using kestrum::test::readStoreFile;
using kestrum::test::writeStoreFile;

namespace {

// This is the exact text a save produces for the default document: nine lines, with fractions cut
// to at most twelve decimals. The three fractions add up to 1.
const char* const kDefaultYaml = "schemaVersion: 1\n"
                                 "mainSplit:\n"
                                 "  sidebar: 0.1875\n"
                                 "  workspace: 0.541666666667\n"
                                 "  inspector: 0.270833333333\n"
                                 "enableTroubleshootingControls: false\n"
                                 "sharedWorkspaceShellHistory: true\n"
                                 "claudeMouseReportingEnabledByDefault: true\n"
                                 "codexHookTrustNoticeDismissed: false\n";

class AppSettingsStoreTest : public ::testing::Test {
protected:
    QString yamlPath() const { return m_dir.filePath(QStringLiteral("settings.yaml")); }
    QString jsonPath() const { return m_dir.filePath(QStringLiteral("settings.json")); }
    // Each call makes a new store, so nothing a store remembers from one load carries into the
    // next test step.
    AppSettingsStore store() const { return AppSettingsStore(fileUrl(yamlPath())); }
    // Lists the files the store moved aside for the given name, which are named
    // <name>.unreadable-<date>-<time>.
    QStringList asideFiles(const char* name) const {
        return kestrum::test::storeFilesStartingWith(m_dir.path(), QLatin1StringView(name) +
                                                                       QStringLiteral(".unreadable-"));
    }

    QTemporaryDir m_dir;
};

// Runs the action and returns the kind of the AppSettingsStoreError it throws. When nothing is
// thrown, it records a test failure and returns fileSystem only so that the caller still gets a
// value.
StoreError::Kind failureKind(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppSettingsStoreError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no AppSettingsStoreError was thrown";
    return StoreError::Kind::fileSystem;
}

} // namespace

// Values are rounded to twelve decimals and trailing zeros are dropped, but one zero always stays
// after the point. So 4e-13 rounds down to "0.0", while just over 5e-13 rounds up to
// "0.000000000001".
TEST(AppSettingsYamlFormatter, FormatsFractionsWithTwelveDecimalsAtMost) {
    const std::pair<double, const char*> cases[] = {
        {0.1875, "0.1875"},
        {0.5416666666666666, "0.541666666667"},
        {0.2708333333333333, "0.270833333333"},
        {1, "1.0"},
        {0, "0.0"},
        {0.0000000000004, "0.0"},
        {0.0000000000005000001, "0.000000000001"},
        {0.25, "0.25"},
        {12.5, "12.5"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(AppSettingsYamlFormatter::format(value), QLatin1StringView(text)) << value;
}

// Saving the default document must give exactly kDefaultYaml, and loading that file must give back
// the defaults.
TEST_F(AppSettingsStoreTest, SavesTheDefaultDocumentAsNineLines) {
    AppSettingsStore s = store();
    s.save(AppSettingsDocument::defaultValue());
    EXPECT_EQ(readStoreFile(yamlPath()).toStdString(), std::string(kDefaultYaml));

    const auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_NEAR(loaded->mainSplit.sidebar, 0.1875, 1e-15);
    EXPECT_NEAR(loaded->mainSplit.workspace, 0.541666666667, 1e-12);
    EXPECT_NEAR(loaded->mainSplit.inspector, 0.270833333333, 1e-12);
    AppSettingsDocument expected = AppSettingsDocument::defaultValue();
    // The loaded fractions are the twelve-decimal forms, not the exact defaults, so the split is
    // copied over before the rest of the document is compared.
    expected.mainSplit = loaded->mainSplit;
    EXPECT_EQ(*loaded, expected);
}

TEST_F(AppSettingsStoreTest, WritesOptionalStringsInTheirPlace) {
    AppSettingsDocument d = AppSettingsDocument::defaultValue();
    d.taskBranchPrefix = QStringLiteral("feature");
    d.lastWorkspaceOpenApplicationBundleIdentifier = QStringLiteral("org.gnome.Nautilus");
    d.terminalInitScript = QStringLiteral("export A=1");
    d.codexHookTrustNoticeDismissed = true;
    // Optional strings are written only when set, between claudeMouseReportingEnabledByDefault and
    // codexHookTrustNoticeDismissed, in a fixed order.
    const QByteArray text = AppSettingsStore::encodeYaml(d);
    EXPECT_EQ(text.toStdString(), "schemaVersion: 1\n"
                                  "mainSplit:\n"
                                  "  sidebar: 0.1875\n"
                                  "  workspace: 0.541666666667\n"
                                  "  inspector: 0.270833333333\n"
                                  "enableTroubleshootingControls: false\n"
                                  "sharedWorkspaceShellHistory: true\n"
                                  "claudeMouseReportingEnabledByDefault: true\n"
                                  "terminalInitScript: export A=1\n"
                                  "taskBranchPrefix: feature\n"
                                  "lastWorkspaceOpenApplicationBundleIdentifier: org.gnome.Nautilus\n"
                                  "codexHookTrustNoticeDismissed: true\n");
}

TEST_F(AppSettingsStoreTest, EveryStringReadsBackExactly) {
    // These are strings that YAML would read as null, Boolean, number, key, comment, document
    // marker, anchor or flow syntax if left plain. Also included are edge blanks, line feeds,
    // tabs, long lines the writer might fold, non-ASCII text, Unicode separators and control
    // characters down to NUL. Each must come back unchanged.
    const QString awkward[] = {
        QString(),
        QStringLiteral("yes"),
        QStringLiteral("off"),
        QStringLiteral("Off"),
        QStringLiteral("y"),
        QStringLiteral("~"),
        QStringLiteral("null"),
        QStringLiteral("NULL"),
        QStringLiteral("true"),
        QStringLiteral("0x1F"),
        QStringLiteral("0o17"),
        QStringLiteral("017"),
        QStringLiteral("1_000"),
        QStringLiteral("12:30"),
        QStringLiteral("3.14"),
        QStringLiteral("1e5"),
        QStringLiteral(".inf"),
        QStringLiteral("-.inf"),
        QStringLiteral(".NaN"),
        QStringLiteral("."),
        QStringLiteral("  leading and trailing  "),
        QStringLiteral(" "),
        QStringLiteral("export PATH=\"$HOME/bin:$PATH\"\nsidebar: 0.9\n  sidebar: 0.9\n  workspace: 1\nalias "
                       "ll='ls -l'"),
        QStringLiteral("ends with a line feed\n"),
        QStringLiteral("\n\nblank lines\n\n\n"),
        QStringLiteral("é and 😀"),
        QStringLiteral("a\tb"),
        QStringLiteral("\ttab first"),
        QStringLiteral("carriage\r\nreturn"),
        QString(85, u'x'),
        QStringLiteral(
            "a line of eighty-five characters, with spaces, so that the writer may fold it somewhere"),
        QStringLiteral("- item"),
        QStringLiteral("key: value"),
        QStringLiteral("# comment"),
        QStringLiteral("'single' and \"double\""),
        QStringLiteral("&anchor *alias !tag %directive @at `tick` |pipe >fold"),
        QStringLiteral("---"),
        QStringLiteral("..."),
        QStringLiteral("? question"),
        QStringLiteral("{flow: [1, 2]}"),
        QStringLiteral("back\\slash"),
        QString(QChar(0x2028)) + QStringLiteral("separators") + QChar(0x85),
        QStringLiteral("bell\a, escape\x1b and nul") + QChar(0),
    };
    AppSettingsStore s = store();
    // Skips the 17 bytes of "schemaVersion: 1\n", so the slice starts at mainSplit: and runs into
    // the inspector line. Finding it in the written file shows the script's text did not break
    // into the split block.
    const QByteArray defaultSplit = QByteArray(kDefaultYaml).mid(17, 82);
    for (const QString& text : awkward) {
        SCOPED_TRACE(text.toStdString());
        AppSettingsDocument d = AppSettingsDocument::defaultValue();
        d.terminalInitScript = text;
        s.save(d);
        const QByteArray written = readStoreFile(yamlPath());
        EXPECT_TRUE(written.contains(defaultSplit)) << written.toStdString();
        std::optional<AppSettingsDocument> loaded;
        // A load that throws is reported with the written file and the loop goes on, so one bad
        // string does not hide the others.
        try {
            loaded = s.load();
        } catch (const AppSettingsStoreError& e) {
            ADD_FAILURE() << e.what() << "\n" << written.toStdString();
            continue;
        }
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->terminalInitScript, text) << written.toStdString();
        // Reading the split back as well shows that the script's value did not swallow the keys
        // that follow it.
        EXPECT_NEAR(loaded->mainSplit.sidebar, 0.1875, 1e-15);
    }
}

namespace {

// Describes one read case. An empty check means the load must fail, and failure gives the expected
// kind, which is format unless a case says otherwise.
struct ReadCase {
    const char* name;
    const char* text;
    std::function<void(const AppSettingsDocument&)> check; // empty: the load must fail
    StoreError::Kind failure = StoreError::Kind::format;
};

// Copies the never-loaded prototype store for every case, so a failed load in one case cannot
// change what a later save or load does. The first parameter is not used.
void runReadCases(const AppSettingsStoreTest&, const QString& path, const AppSettingsStore& prototype,
                  const ReadCase* begin, const ReadCase* end) {
    for (const ReadCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        writeStoreFile(path, QByteArray(c->text));
        AppSettingsStore s = prototype;
        if (c->check) {
            try {
                const auto d = s.load();
                ASSERT_TRUE(d.has_value());
                c->check(*d);
            } catch (const AppSettingsStoreError& e) {
                ADD_FAILURE() << e.what();
            }
        } else {
            EXPECT_EQ(failureKind([&] { s.load(); }), c->failure);
        }
    }
}

void expectSplit(const AppSettingsDocument& d, double sidebar, double workspace, double inspector) {
    // The comparison is exact, so a normalised result must equal the quotient computed the same
    // way, for example 1.0 / 3.
    EXPECT_EQ(d.mainSplit, (MainSplitPreference{sidebar, workspace, inspector}));
}

} // namespace

TEST_F(AppSettingsStoreTest, ReadsAnyYamlThatMapsOntoTheSettings) {
    const auto defaults = [](const AppSettingsDocument& d) {
        EXPECT_EQ(d, AppSettingsDocument::defaultValue());
    };
    const ReadCase cases[] = {
        {"only the version", "schemaVersion: 1\n", defaults},
        {"null and empty values count as absent",
         "schemaVersion: 1\nmainSplit: ~\nenableTroubleshootingControls:\nsharedWorkspaceShellHistory: null\n"
         "terminalInitScript:\ntaskBranchPrefix: ~\ncodexHookTrustNoticeDismissed: Null\n",
         defaults},
        {"comments, flow style, any key order and unknown keys",
         "# hand edited\n{codexHookTrustNoticeDismissed: yes, unknown: [1, 2], schemaVersion: 1,\n"
         " mainSplit: {inspector: 1, workspace: 2, sidebar: 1}}\n",
         [](const AppSettingsDocument& d) {
             EXPECT_TRUE(d.codexHookTrustNoticeDismissed);
             // The values 1, 2 and 1 sum to 4, so they normalise to 0.25, 0.5 and 0.25, whatever
             // order the keys come in.
             expectSplit(d, 0.25, 0.5, 0.25);
         }},
        {"fractions are normalised",
         "schemaVersion: 1\nmainSplit:\n  sidebar: 1\n  workspace: 3\n  inspector: 1\n",
         [](const AppSettingsDocument& d) { expectSplit(d, 0.2, 0.6, 0.2); }},
        {"unusable fractions fall back to the default",
         "schemaVersion: 1\nmainSplit:\n  sidebar: -1\n  workspace: .nan\n  inspector: -.inf\n",
         [](const AppSettingsDocument& d) { EXPECT_EQ(d.mainSplit, MainSplitPreference::defaultValue()); }},
        {"branch prefix and bundle identifier are trimmed",
         "schemaVersion: 1\ntaskBranchPrefix: ' /feature/ '\nlastWorkspaceOpenApplicationBundleIdentifier: "
         "\"  org.kde.dolphin\\n\"\n",
         [](const AppSettingsDocument& d) {
             // In ' /feature/ ' the outer blanks are trimmed first, then the slashes at both ends,
             // which leaves feature. The quoted identifier loses its surrounding blanks and its
             // escaped line feed.
             EXPECT_EQ(d.taskBranchPrefix, QStringLiteral("feature"));
             EXPECT_EQ(d.lastWorkspaceOpenApplicationBundleIdentifier, QStringLiteral("org.kde.dolphin"));
         }},
        {"blank prefix and identifier read as absent",
         "schemaVersion: 1\ntaskBranchPrefix: ' / / '\nlastWorkspaceOpenApplicationBundleIdentifier: '   '\n",
         [](const AppSettingsDocument& d) {
             // In ' / / ' trimming leaves "/ /" and stripping the slashes leaves a single blank,
             // which counts as absent. Three blanks as an identifier count as absent too.
             EXPECT_FALSE(d.taskBranchPrefix.has_value());
             EXPECT_FALSE(d.lastWorkspaceOpenApplicationBundleIdentifier.has_value());
         }},
        {"quoted null forms are strings, plain scalars are their text",
         "schemaVersion: 1\nterminalInitScript: 'null'\ntaskBranchPrefix: 2024\n",
         [](const AppSettingsDocument& d) {
             EXPECT_EQ(d.terminalInitScript, QStringLiteral("null"));
             // A plain scalar read into a string field keeps its text, so 2024 becomes the prefix
             // "2024" and not a number.
             EXPECT_EQ(d.taskBranchPrefix, QStringLiteral("2024"));
         }},
        {"block scalar script", "schemaVersion: 1\nterminalInitScript: |\n  a\n  b\n",
         [](const AppSettingsDocument& d) { EXPECT_EQ(d.terminalInitScript, QStringLiteral("a\nb\n")); }},
        {"aliases", "schemaVersion: &v 1\nmainSplit: {sidebar: *v, workspace: *v, inspector: *v}\n",
         [](const AppSettingsDocument& d) { expectSplit(d, 1.0 / 3, 1.0 / 3, 1.0 / 3); }},
        {"version 2", "schemaVersion: 2\n", {}, StoreError::Kind::unsupportedSchemaVersion},
        {"version 0", "schemaVersion: 0\n", {}, StoreError::Kind::unsupportedSchemaVersion},
        {"no version", "mainSplit: {sidebar: 1, workspace: 1, inspector: 1}\n", {}},
        {"quoted integers, Booleans and numbers read by their text",
         "schemaVersion: \"1\"\nenableTroubleshootingControls: 'true'\nsharedWorkspaceShellHistory: \"off\"\n"
         "codexHookTrustNoticeDismissed: !!str yes\nmainSplit: {sidebar: '0.2', workspace: \"0.6\", "
         "inspector: "
         "'2e-1'}\n",
         [](const AppSettingsDocument& d) {
             // Quoted scalars are read by their text for integer, Boolean and number fields: "1"
             // is 1, 'true' is true, "off" is false, and '2e-1' is 0.2.
             EXPECT_EQ(d.schemaVersion, 1);
             EXPECT_TRUE(d.enableTroubleshootingControls);
             EXPECT_FALSE(d.sharedWorkspaceShellHistory);
             EXPECT_TRUE(d.codexHookTrustNoticeDismissed);
             expectSplit(d, 0.2, 0.6, 0.2);
         }},
        {"a quoted text that is not a Boolean",
         "schemaVersion: 1\nenableTroubleshootingControls: 'maybe'\n",
         {}},
        {"a quoted empty Boolean", "schemaVersion: 1\ncodexHookTrustNoticeDismissed: ''\n", {}},
        {"a quoted version that is not an integer", "schemaVersion: '1.0'\n", {}},
        {"a quoted fraction that is not a number",
         "schemaVersion: 1\nmainSplit: {sidebar: '1 ', workspace: 1, inspector: 1}\n",
         {}},
        {"numbers beyond a double read as the C library reads them",
         "schemaVersion: 1\nmainSplit: {sidebar: 1e400, workspace: 1, inspector: 1e-400}\n",
         [](const AppSettingsDocument& d) { expectSplit(d, 0, 1, 0); }},
        {"negative numbers beyond a double",
         "schemaVersion: 1\nmainSplit: {sidebar: -1e400, workspace: '-1e-400', inspector: 2}\n",
         [](const AppSettingsDocument& d) { expectSplit(d, 0, 0, 1); }},
        {"unknown keys that are not scalars, or whose values are not",
         "schemaVersion: 1\n? [1, 2]\n: x\n? {a: 1}\n: [y, {z: 1}]\nother: {b: [1, {c: d}]}\n"
         "mainSplit: {sidebar: 1, workspace: 2, inspector: 1, [k]: v, {l: 1}: {m: 2}}\n",
         [](const AppSettingsDocument& d) { expectSplit(d, 0.25, 0.5, 0.25); }},
        {"empty file", "", {}},
        {"a list, not a mapping", "- schemaVersion: 1\n", {}},
        {"two of three fractions", "schemaVersion: 1\nmainSplit:\n  sidebar: 1\n  workspace: 2\n", {}},
        {"a fraction that is not a number",
         "schemaVersion: 1\nmainSplit: {sidebar: a, workspace: 1, inspector: 1}\n",
         {}},
        {"a boolean that is not one", "schemaVersion: 1\nsharedWorkspaceShellHistory: maybe\n", {}},
        {"a mapping for a string", "schemaVersion: 1\nterminalInitScript: {a: 1}\n", {}},
        {"duplicate key",
         "schemaVersion: 1\nenableTroubleshootingControls: true\nenableTroubleshootingControls: false\n",
         {}},
        {"duplicate nested key",
         "schemaVersion: 1\nmainSplit:\n  sidebar: 1\n  sidebar: 2\n  workspace: 1\n"
         "  inspector: 1\n",
         {}},
        {"second document", "schemaVersion: 1\n---\nschemaVersion: 1\n", {}},
        {"syntax error", "schemaVersion: 1\nmainSplit: [unclosed\n", {}},
        {"tab indentation", "schemaVersion: 1\nmainSplit:\n\tsidebar: 1\n", {}},
        {"not UTF-8", "schemaVersion: 1\nterminalInitScript: caf\xe9\n", {}},
    };
    // All the cases above are written to settings.yaml.
    runReadCases(*this, yamlPath(), store(), std::begin(cases), std::end(cases));
}

TEST_F(AppSettingsStoreTest, StringsKeepALeadingByteOrderMark) {
    const QChar bom(0xFEFF);
    AppSettingsDocument d = AppSettingsDocument::defaultValue();
    // A leading U+FEFF must survive as part of the value in both the YAML and the JSON round trip.
    // In particular, an identifier made only of one U+FEFF does not count as blank.
    d.terminalInitScript = QString(bom) + QStringLiteral("echo hi");
    d.taskBranchPrefix = QString(2, bom) + QStringLiteral("feature");
    d.lastWorkspaceOpenApplicationBundleIdentifier = QString(bom);
    const auto expectStrings = [&](const std::optional<AppSettingsDocument>& loaded) {
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->terminalInitScript, d.terminalInitScript);
        EXPECT_EQ(loaded->taskBranchPrefix, d.taskBranchPrefix);
        EXPECT_EQ(loaded->lastWorkspaceOpenApplicationBundleIdentifier,
                  d.lastWorkspaceOpenApplicationBundleIdentifier);
    };
    AppSettingsStore s = store();
    s.save(d);
    expectStrings(s.load());

    QFile::remove(yamlPath());
    writeStoreFile(jsonPath(), "{\"schemaVersion\": 1, \"terminalInitScript\": \"\\ufeffecho hi\", "
                               "\"taskBranchPrefix\": \"\xEF\xBB\xBF\xEF\xBB\xBF"
                               "feature\", "
                               "\"lastWorkspaceOpenApplicationBundleIdentifier\": \"\xEF\xBB\xBF\"}");
    expectStrings(s.load());
}

TEST_F(AppSettingsStoreTest, AliasesCountTowardsTheNestingLimit) {
    // 800 anchors, each 250 levels deep around the previous one: a tree 200,000 levels deep, whose
    // recursive destruction would overflow the stack at every launch.
    QByteArray yaml = "schemaVersion: 1\n";
    // Anchor n wraps alias n-1 in 250 brackets. Expanding through all 800 anchors gives 200,000
    // levels, even though the text itself is never more than 250 deep.
    for (int anchor = 0; anchor < 800; ++anchor) {
        const QByteArray name = "a" + QByteArray::number(anchor);
        yaml += name + ": &" + name + ' ' + QByteArray(250, '[') +
                (anchor == 0 ? QByteArray("x") : "*a" + QByteArray::number(anchor - 1)) +
                QByteArray(250, ']') + '\n';
    }
    writeStoreFile(yamlPath(), yaml);
    AppSettingsStore s = store();
    try {
        s.load();
        ADD_FAILURE() << "the load did not fail";
    } catch (const AppSettingsStoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::format);
        EXPECT_TRUE(e.description().contains(u"nested too deeply")) << e.what();
    }
    // The first save after this failed load moves the rejected file aside unchanged and writes the
    // defaults.
    s.save(AppSettingsDocument::defaultValue());
    const QStringList aside = asideFiles("settings.yaml");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readStoreFile(m_dir.filePath(aside[0])), yaml);
    EXPECT_EQ(readStoreFile(yamlPath()), QByteArray(kDefaultYaml));

    // Aliases within the limit still read.
    writeStoreFile(yamlPath(), "schemaVersion: 1\nsplit: &s {sidebar: 1, workspace: 2, inspector: 1}\n"
                               "deep: &d [[[[*s]]]]\nmainSplit: *s\nagain: [*d, *d]\n");
    // Aliases reused several times stay within the limit here, and mainSplit read through *s
    // normalises 1, 2, 1 as usual.
    const auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value());
    expectSplit(*loaded, 0.25, 0.5, 0.25);
}

TEST_F(AppSettingsStoreTest, DescribesFailuresReadably) {
    writeStoreFile(yamlPath(), "schemaVersion: 2\n");
    try {
        store().load();
        FAIL();
    } catch (const AppSettingsStoreError& e) {
        // An unsupported version is kept on the error as a number as well as in its description.
        EXPECT_EQ(e.version(), 2);
        EXPECT_EQ(e.description(), QStringLiteral("Kestrum settings use unsupported schema version 2."));
    }
    writeStoreFile(yamlPath(), "schemaVersion: 1\nmainSplit: [unclosed\n");
    try {
        store().load();
        FAIL();
    } catch (const AppSettingsStoreError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("line 3"))) << e.what();
    }
    writeStoreFile(yamlPath(), "schemaVersion: 1\nschemaVersion: 1\n");
    try {
        store().load();
        FAIL();
    } catch (const AppSettingsStoreError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("duplicate key \"schemaVersion\""))) << e.what();
    }
}

TEST_F(AppSettingsStoreTest, ReadsTheOlderJsonFileByTheSameRules) {
    // These are the same cases for settings.json. Unlike the YAML cases, JSON types are strict, so
    // a quoted Boolean or a numeric string field fails.
    const ReadCase cases[] = {
        {"all keys",
         R"({"schemaVersion": 1, "mainSplit": {"sidebar": 1, "workspace": 2, "inspector": 1},
             "enableTroubleshootingControls": true, "sharedWorkspaceShellHistory": false,
             "claudeMouseReportingEnabledByDefault": false, "terminalInitScript": "a\nb",
             "taskBranchPrefix": "/feature/", "lastWorkspaceOpenApplicationBundleIdentifier": " x ",
             "codexHookTrustNoticeDismissed": true})",
         [](const AppSettingsDocument& d) {
             // The values 1, 2 and 1 normalise to 0.25, 0.5 and 0.25, and "/feature/" loses both
             // slashes.
             expectSplit(d, 0.25, 0.5, 0.25);
             EXPECT_TRUE(d.enableTroubleshootingControls);
             EXPECT_FALSE(d.sharedWorkspaceShellHistory);
             EXPECT_FALSE(d.claudeMouseReportingEnabledByDefault);
             EXPECT_EQ(d.terminalInitScript, QStringLiteral("a\nb"));
             EXPECT_EQ(d.taskBranchPrefix, QStringLiteral("feature"));
             EXPECT_EQ(d.lastWorkspaceOpenApplicationBundleIdentifier, QStringLiteral("x"));
             EXPECT_TRUE(d.codexHookTrustNoticeDismissed);
         }},
        {"nulls give defaults",
         R"({"schemaVersion": 1, "mainSplit": null, "sharedWorkspaceShellHistory": null})",
         [](const AppSettingsDocument& d) { EXPECT_EQ(d, AppSettingsDocument::defaultValue()); }},
        {"a string for a boolean", R"({"schemaVersion": 1, "enableTroubleshootingControls": "true"})", {}},
        {"a number for a string", R"({"schemaVersion": 1, "taskBranchPrefix": 5})", {}},
        {"numbers beyond a double",
         R"({"schemaVersion": 1, "mainSplit": {"sidebar": 1e400, "workspace": 2, "inspector": -1e-400},
             "unknown": [-1E+400]})",
         [](const AppSettingsDocument& d) { expectSplit(d, 0, 1, 0); }},
        {"a split without inspector",
         R"({"schemaVersion": 1, "mainSplit": {"sidebar": 1, "workspace": 2}})",
         {}},
        {"version 3", R"({"schemaVersion": 3})", {}, StoreError::Kind::unsupportedSchemaVersion},
        {"not JSON", "{", {}},
    };
    // These cases are written to settings.json, with no settings.yaml present.
    runReadCases(*this, jsonPath(), store(), std::begin(cases), std::end(cases));
}

TEST_F(AppSettingsStoreTest, PrefersTheYamlFileAndRemovesTheJsonFileOnSave) {
    AppSettingsStore s = store();
    // With neither file present, load gives no document and no error.
    EXPECT_FALSE(s.load().has_value());

    writeStoreFile(jsonPath(), R"({"schemaVersion": 1, "taskBranchPrefix": "from-json"})");
    auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->taskBranchPrefix, QStringLiteral("from-json"));
    // Saving writes settings.yaml and then deletes settings.json, so the next load reads the YAML
    // copy.
    s.save(*loaded);
    EXPECT_FALSE(QFileInfo::exists(jsonPath()));
    EXPECT_EQ(s.load()->taskBranchPrefix, QStringLiteral("from-json"));

    // With both files, only the YAML file is read, even when it is broken.
    writeStoreFile(jsonPath(), R"({"schemaVersion": 1})");
    writeStoreFile(yamlPath(), "schemaVersion: [\n");
    // When settings.yaml exists, its error is reported even though a readable settings.json sits
    // beside it, and the JSON file is left alone.
    EXPECT_EQ(failureKind([&] { s.load(); }), StoreError::Kind::format);
    EXPECT_TRUE(QFileInfo::exists(jsonPath()));
}

TEST_F(AppSettingsStoreTest, ResetMovesBothFilesAside) {
    AppSettingsStore s = store();
    // Reset with no files does nothing and does not throw.
    EXPECT_NO_THROW(s.reset());

    writeStoreFile(jsonPath(), R"({"schemaVersion": 1})");
    s.reset();
    EXPECT_FALSE(QFileInfo::exists(jsonPath()));
    EXPECT_EQ(asideFiles("settings.json").size(), 1);

    writeStoreFile(yamlPath(), "schemaVersion: 2\n");
    writeStoreFile(jsonPath(), R"({"schemaVersion": 2})");
    EXPECT_EQ(failureKind([&] { s.load(); }), StoreError::Kind::unsupportedSchemaVersion);
    // Reset returns the paths it moved the files to, YAML first, then JSON.
    const QStringList kept = s.reset();
    EXPECT_FALSE(QFileInfo::exists(yamlPath()));
    EXPECT_FALSE(QFileInfo::exists(jsonPath()));
    const QStringList yamlAside = asideFiles("settings.yaml");
    ASSERT_EQ(yamlAside.size(), 1);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(QFileInfo(kept[0]).fileName(), yamlAside[0]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^settings\\.yaml\\.unreadable-\\d{8}-\\d{6}$"))
                    .match(yamlAside[0])
                    .hasMatch());
    EXPECT_EQ(readStoreFile(m_dir.filePath(yamlAside[0])), QByteArray("schemaVersion: 2\n"));
    // There are now two JSON files aside, one from each reset.
    EXPECT_EQ(asideFiles("settings.json").size(), 2);
}

TEST_F(AppSettingsStoreTest, TheFirstSaveAfterAFailedLoadKeepsTheUnreadableFile) {
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;
    };
    const Case cases[] = {
        {"broken YAML", "settings.yaml", "schemaVersion: 1\nterminalInitScript: 'my script\n"},
        {"broken JSON", "settings.json", "{\"schemaVersion\": 1, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QLatin1StringView(c.file));
        writeStoreFile(file, c.content);
        AppSettingsStore s(fileUrl(dir.filePath(QStringLiteral("settings.yaml"))));
        EXPECT_EQ(failureKind([&] { s.load(); }), StoreError::Kind::format);
        // The load failed, but the file is still byte for byte what was written.
        EXPECT_EQ(readStoreFile(file), c.content) << "a load never changes the file";

        // The first save moves the unreadable file aside, writes the defaults as YAML and leaves
        // no settings.json.
        s.save(AppSettingsDocument::defaultValue());
        const QStringList aside = kestrum::test::storeFilesStartingWith(
            dir.path(), QLatin1StringView(c.file) + QStringLiteral(".unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readStoreFile(dir.filePath(aside[0])), c.content);
        EXPECT_EQ(readStoreFile(dir.filePath(QStringLiteral("settings.yaml"))), QByteArray(kDefaultYaml));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("settings.json"))));

        s.save(AppSettingsDocument::defaultValue());
        // This leaves only settings.yaml and the single file set aside; a second save does not
        // move the working file.
        EXPECT_EQ(kestrum::test::storeFilesStartingWith(dir.path(), QStringLiteral("settings.")).size(), 2)
            << "only the first save moves a file aside";
    }
}

// The older file is held to the same size as settings.yaml: past it, it is not read, and the first
// save keeps it aside.
TEST_F(AppSettingsStoreTest, AnOlderJsonFilePastTheLimitIsSetAsideUnread) {
    {
        QFile json(jsonPath());
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(R"({"schemaVersion": 1})");
        // Padding the file past sizeLimit makes the load fail with fileSystem before any parsing,
        // not with format.
        ASSERT_TRUE(json.resize(AppSettingsStore::sizeLimit + 1));
    }
    AppSettingsStore s = store();
    EXPECT_EQ(failureKind([&] { s.load(); }), StoreError::Kind::fileSystem);
    s.save(AppSettingsDocument::defaultValue());
    EXPECT_EQ(asideFiles("settings.json").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(jsonPath()));
}

TEST_F(AppSettingsStoreTest, AFailedSaveLeavesThePreviousFileIntact) {
    AppSettingsStore s = store();
    s.save(AppSettingsDocument::defaultValue());
    writeStoreFile(jsonPath(), R"({"schemaVersion": 1})");

    AppSettingsDocument large = AppSettingsDocument::defaultValue();
    large.terminalInitScript = QString(20000, u'x');
    {
        // While this helper is in scope, writes are held to 4096 bytes, so saving a
        // 20,000-character script fails.
        kestrum::test::FileSizeLimit limit(4096);
        EXPECT_EQ(failureKind([&] { s.save(large); }), StoreError::Kind::fileSystem);
    }
    // The earlier settings.yaml is unchanged, and settings.json is still there because it is
    // removed only after a write succeeds.
    EXPECT_EQ(readStoreFile(yamlPath()), QByteArray(kDefaultYaml));
    EXPECT_TRUE(QFileInfo::exists(jsonPath())) << "the JSON file goes only after a successful write";
}

// settings.yaml kept in a dotfiles folder through a link is saved there and the link stays; an older
// settings.json linked from there goes as a link only, and the file it named is left alone.
TEST_F(AppSettingsStoreTest, SavesThroughALinkAndRemovesOnlyTheOlderFilesLink) {
    QTemporaryDir dotfiles;
    const QString linkedYaml = dotfiles.filePath(QStringLiteral("kestrum.yaml"));
    const QString linkedJson = dotfiles.filePath(QStringLiteral("kestrum.json"));
    writeStoreFile(linkedYaml, "schemaVersion: 1\ntaskBranchPrefix: mine\n");
    writeStoreFile(linkedJson, R"({"schemaVersion": 1})");
    ASSERT_TRUE(QFile::link(linkedYaml, yamlPath()));
    ASSERT_TRUE(QFile::link(linkedJson, jsonPath()));

    AppSettingsStore s = store();
    auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->taskBranchPrefix, QStringLiteral("mine"));
    s.save(AppSettingsDocument::defaultValue());
    // The save wrote through the link: the link still names the dotfiles file, and that file now
    // holds the defaults.
    EXPECT_EQ(QFileInfo(yamlPath()).symLinkTarget(), linkedYaml);
    EXPECT_EQ(readStoreFile(linkedYaml), QByteArray(kDefaultYaml));
    // The settings.json link itself is gone, but the file it pointed to keeps its content.
    EXPECT_FALSE(QFileInfo(jsonPath()).isSymLink());
    EXPECT_EQ(readStoreFile(linkedJson), QByteArray(R"({"schemaVersion": 1})"));
    // No file whose name starts with a dot is left in the dotfiles folder after the save.
    EXPECT_EQ(kestrum::test::storeFilesStartingWith(dotfiles.path(), QStringLiteral(".")), QStringList());
}

TEST(AppSettingsDocument, NormalisesBranchPrefixAndBundleIdentifier) {
    using D = AppSettingsDocument;
    const std::pair<std::optional<QString>, std::optional<QString>> prefixes[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("/feature/"), QStringLiteral("feature")},
        {QStringLiteral("\t feature/x/ \n"), QStringLiteral("feature/x")},
        {QStringLiteral(" / feature / "), QStringLiteral(" feature ")},
        {QStringLiteral(" // / "), std::nullopt},
        {QString(), std::nullopt},
        {QChar(0x2028) + QStringLiteral("a") + QChar(0xA0), QStringLiteral("a")},
    };
    for (const auto& [in, out] : prefixes)
        EXPECT_EQ(D::normalizedTaskBranchPrefix(in), out)
            << in.value_or(QStringLiteral("<none>")).toStdString();

    EXPECT_EQ(D::normalizedBundleIdentifier(std::nullopt), std::nullopt);
    EXPECT_EQ(D::normalizedBundleIdentifier(QStringLiteral("   ")), std::nullopt);
    // Bundle identifiers are only trimmed; their slashes stay.
    EXPECT_EQ(D::normalizedBundleIdentifier(QStringLiteral(" /x/ ")), QStringLiteral("/x/"));
}

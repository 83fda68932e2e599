/*
 * Runs the Claude and Codex launch commands through a real /bin/sh, with fake agents first on PATH
 * that print their working folder and arguments. The tests check that hostile folder names and
 * resume ids arrive as single arguments and that no substitution ever runs. They also pin the
 * exact Claude command text, the TOML quoting of the Codex hook strings, that every Codex hook
 * command starts the runner even from an awkward path, and the variables Codex is given.
 */
#include "services/agents/AgentWiringTestSupport.h"

#include "platform/FileUrl.h"
#include "services/agents/ClaudeLaunchCommand.h"
#include "services/agents/CodexLaunchCommand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Names that break a carelessly quoted command line: quote, blank, dollar, backtick, line feed,
// and a command substitution that would leave a file behind if it ever ran.
const QString hostileName = QStringLiteral("it's a $HOME `id` \"q\"\nline $(touch pwned)");

// Each test gets a fresh temporary root holding a bin folder of fakes and a workspace named after
// hostileName.
class AgentLaunchCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        binFolder = root.filePath(QStringLiteral("bin"));
        // The workspace carries the hostile name, so the command's cd has to quote it correctly
        // before anything else can run.
        workspace = root.filePath(hostileName);
        ASSERT_TRUE(QDir().mkpath(binFolder));
        ASSERT_TRUE(QDir().mkpath(workspace));
        // The fakes print their working folder and arguments, each ended by a NUL byte.
        for (const char* name : {"claude", "codex"})
            writeExecutableScript(binFolder + u'/' + QLatin1String(name),
                                  "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\"\n");
        // The fakes come first, so "claude" and "codex" resolve to them, while the system folders
        // keep ordinary tools reachable.
        environment.insert(QStringLiteral("PATH"), binFolder + u":/usr/bin:/bin");
    }

    // Runs one command line, expects it to succeed, and returns the fake's NUL-separated fields.
    QStringList run(const QString& command)
    {
        const ShellResult result = runShellCommand(command, environment);
        EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
        // The command changes into the workspace first, so a `$(touch pwned)` that ran anywhere in
        // the line would leave the file there.
        EXPECT_FALSE(QFileInfo::exists(workspace + u"/pwned"));
        return nulFields(result.standardOutput);
    }

    QTemporaryDir root;
    QString binFolder;
    QString workspace;
    QProcessEnvironment environment;
};

// Builds the 14 arguments Codex should get: seven "-c" and value pairs. The handler is passed in
// already TOML-quoted and is placed inside each hook entry.
QStringList expectedCodexOverrides(const QString& handler)
{
    const QString h
        = u"{type=\"command\",command=" + handler + u",timeout=30,statusMessage=\"Kestrum hook\"}";
    const QStringList overrides{
        QStringLiteral("features.hooks=true"),
        u"hooks.UserPromptSubmit=[{hooks=[" + h + u"]}]",
        u"hooks.PermissionRequest=[{hooks=[" + h + u"]}]",
        u"hooks.Stop=[{hooks=[" + h + u"]}]",
        u"hooks.SessionStart=[{matcher=\"startup|resume\",hooks=[" + h + u"]}]",
        u"hooks.PreToolUse=[{matcher=\"Bash|apply_patch|mcp__.*\",hooks=[" + h + u"]}]",
        u"hooks.PostToolUse=[{matcher=\"Bash|apply_patch|mcp__.*\",hooks=[" + h + u"]}]",
    };
    QStringList arguments;
    for (const QString& override : overrides)
        arguments << QStringLiteral("-c") << override;
    return arguments;
}

// Reads the TOML basic string that follows `key=` in an override, undoing its escapes.
QString tomlValueAfter(const QString& text, const QString& key)
{
    qsizetype i = text.indexOf(key + u"=\"");
    if (i < 0)
        return {};
    QString value;
    for (i += key.size() + 2; i < text.size() && text[i] != u'"'; ++i) {
        if (text[i] != u'\\') {
            value += text[i];
            continue;
        }
        const QChar escaped = text[++i];
        value += escaped == u'n' ? QChar(u'\n') : escaped == u'r' ? QChar(u'\r')
                 : escaped == u't' ? QChar(u'\t') : escaped;
    }
    return value;
}

} // namespace

TEST_F(AgentLaunchCommandTest, ClaudeCommandLineMatchesItsDocumentedForm)
{
    // A single quote in a path is written as '\'' (close the quote, an escaped quote, reopen the
    // quote). So /tmp/it's becomes '/tmp/it'\''s'.
    EXPECT_EQ(ClaudeLaunchCommand::command(fileUrl(QStringLiteral("/w"), true),
                                           fileUrl(QStringLiteral("/t/s.json")), QStringLiteral("abc")),
              QStringLiteral("cd '/w' && exec claude --settings '/t/s.json' --resume 'abc'"));
    EXPECT_EQ(ClaudeLaunchCommand::command(fileUrl(QStringLiteral("/tmp/it's"), true),
                                           fileUrl(QStringLiteral("/t/s.json")), std::nullopt),
              QStringLiteral("cd '/tmp/it'\\''s' && exec claude --settings '/t/s.json'"));
}

TEST_F(AgentLaunchCommandTest, ClaudeReceivesHostilePathsAndIdsAsSingleArguments)
{
    const QString settings = root.filePath(hostileName + u".json");
    const struct {
        std::optional<QString> resumeId;
        QStringList expectedTail;
    } cases[] = {
        {hostileName, {QStringLiteral("--resume"), hostileName}},
        {QString(), {}},
        {std::nullopt, {}},
    };
    // An empty resume id leaves out --resume, just as no id does.
    for (const auto& c : cases) {
        const QStringList fields
            = run(ClaudeLaunchCommand::command(fileUrl(workspace, true), fileUrl(settings), c.resumeId));
        QStringList expected{workspace, QStringLiteral("--settings"), settings};
        expected << c.expectedTail;
        EXPECT_EQ(fields, expected) << qPrintable(c.resumeId.value_or(QStringLiteral("<none>")));
    }
}

TEST_F(AgentLaunchCommandTest, CodexReceivesTheFourteenOverridesAndTheResumeId)
{
    const QUrl runner = fileUrl(QStringLiteral("/home/u/.local/share/Kestrum Data/bin/kestrum-codex-hook"));
    const QStringList overrides = expectedCodexOverrides(
        QStringLiteral("\"'/home/u/.local/share/Kestrum Data/bin/kestrum-codex-hook'\""));
    // Fourteen is seven hook overrides times the "-c" and value pair.
    ASSERT_EQ(overrides.size(), 14);

    const struct {
        std::optional<QString> resumeId;
        QStringList expectedTail;
    } cases[] = {
        {hostileName, {QStringLiteral("resume"), hostileName}},
        {QString(), {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const QStringList fields
            = run(CodexLaunchCommand::command(fileUrl(workspace, true), runner, c.resumeId));
        // The first field is the fake's $PWD, which shows that the cd reached the hostile
        // workspace.
        QStringList expected{workspace};
        expected << overrides << c.expectedTail;
        EXPECT_EQ(fields, expected) << qPrintable(c.resumeId.value_or(QStringLiteral("<none>")));
    }
}

TEST_F(AgentLaunchCommandTest, CodexHookCommandRunsTheRunnerWhateverItsPathHolds)
{
    // What Codex does with a hook: read the TOML string and hand it to its shell.
    const QString runnerFolder = root.filePath(QStringLiteral("Data \"x\" \\ it's\tdir"));
    ASSERT_TRUE(QDir().mkpath(runnerFolder));
    const QString runner = runnerFolder + u"/kestrum-codex-hook";
    const QString marker = root.filePath(QStringLiteral("ran"));
    writeExecutableScript(runner, "#!/bin/sh\ntouch \"$MARKER\"\n");
    environment.insert(QStringLiteral("MARKER"), marker);

    const QStringList fields
        = run(CodexLaunchCommand::command(fileUrl(workspace, true), fileUrl(runner), {}));
    // Fifteen fields are $PWD plus the 14 override arguments. Indexes 4, 6, …, 14 are the six hook
    // values; index 2 is features.hooks=true, and the odd indexes are "-c".
    ASSERT_EQ(fields.size(), 15);
    for (int i = 4; i < fields.size(); i += 2) {
        // The marker is removed before each handler runs, so every handler has to create it again
        // on its own.
        QFile::remove(marker);
        const QString handler = tomlValueAfter(fields[i], QStringLiteral("command"));
        ASSERT_FALSE(handler.isEmpty()) << qPrintable(fields[i]);
        EXPECT_EQ(runShellCommand(handler, environment).exitCode, 0);
        EXPECT_TRUE(QFileInfo::exists(marker)) << qPrintable(handler);
    }
}

TEST(CodexTomlStringTest, EscapesInTheDocumentedOrder)
{
    // A backslash is doubled and a double quote is escaped, so a\"b becomes "a\\\"b". Line feed,
    // carriage return and tab become \n, \r and \t. Apostrophes and blanks stay as they are, and
    // the bell character passes through unescaped.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("a\\\"b"), QStringLiteral("\"a\\\\\\\"b\"")},
        {QStringLiteral("l1\nl2\r\tx"), QStringLiteral("\"l1\\nl2\\r\\tx\"")},
        {QStringLiteral("'/p q/r'"), QStringLiteral("\"'/p q/r'\"")},
        {QStringLiteral("bell\a"), QStringLiteral("\"bell\a\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexLaunchCommand::tomlString(c.text), c.expected) << qPrintable(c.text);
}

TEST(CodexEnvironmentTest, AdditionsNameTheSessionPortAndToken)
{
    // The session id appears upper-cased and without braces in KESTRUM_SESSION_ID. The port is the
    // highest one, 65535.
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));
    const QString token(64, u'a');
    const QMap<QString, QString> expected{
        {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
        {QStringLiteral("KESTRUM_AGENT_KIND"), QStringLiteral("codex")},
        {QStringLiteral("KESTRUM_HOOK_TOKEN"), token},
        {QStringLiteral("KESTRUM_PORT"), QStringLiteral("65535")},
        {QStringLiteral("KESTRUM_SESSION_ID"), QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F")},
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
    };
    EXPECT_EQ(CodexLaunchCommand::environmentAdditions(65535, id, token), expected);
}

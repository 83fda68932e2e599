/*
 * Table tests for CommandPathExtractor. shellLikeTokens splits a command line into words with
 * shell-like quotes, escapes and separators. candidateUrls turns the chosen words into normalized
 * absolute paths against a base folder, following symbolic links and dropping repeats.
 */
#include "services/git/CommandPathExtractor.h"

#include "platform/FileUrl.h"
#include "support/TempGitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace kestrum;

TEST(CommandPathExtractor, Words)
{
    struct Case {
        QString command;
        QStringList words;
    };
    // Control operators, redirections and parentheses split words just as whitespace does, and a
    // no-break space counts as whitespace. A trailing backslash stays literal, and an unclosed
    // quote runs to the end.
    const Case cases[] = {
        {u"cd \"My Folder\" && ls"_qs, {u"cd"_qs, u"My Folder"_qs, u"ls"_qs}},
        {u"cd My\\ Folder&&ls"_qs, {u"cd"_qs, u"My Folder"_qs, u"ls"_qs}},
        {u"a;b|c&d(e)f<g>h"_qs, {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs, u"g"_qs, u"h"_qs}},
        {u"one\ntwo\r\nthree\u00a0four"_qs, {u"one"_qs, u"two"_qs, u"three"_qs, u"four"_qs}},
        // Adjacent quoted and bare stretches form one word; empty quotes give none.
        {u"/a/\"b c\"'d'e \"\" ''"_qs, {u"/a/b cde"_qs}},
        {u"echo 'say \"hi\"; now'"_qs, {u"echo"_qs, u"say \"hi\"; now"_qs}},
        // A backslash escapes inside single quotes too, and the quote stays open.
        {u"cat 'it\\'s here' x"_qs, {u"cat"_qs, u"it's here"_qs, u"x"_qs}},
        {u"ls /x/y\\"_qs, {u"ls"_qs, u"/x/y\\"_qs}},
        {u"cd \"/p/q r"_qs, {u"cd"_qs, u"/p/q r"_qs}},
        {u"a\\\\b"_qs, {u"a\\b"_qs}},
        {u"   "_qs, {}},
        // A backslash or quote carrying a combining mark is a different character and stays literal.
        {u"a\\\u0301b c"_qs, {u"a\\\u0301b"_qs, u"c"_qs}},
        {u"x \"\u0301y z"_qs, {u"x"_qs, u"\"\u0301y"_qs, u"z"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandPathExtractor::shellLikeTokens(c.command), c.words) << c.command.toStdString();
}

TEST(CommandPathExtractor, Candidates)
{
    TempGitSandbox sandbox;
    const QString base = sandbox.path(QStringLiteral("work/base"));
    const QString home = sandbox.home();
    QDir().mkpath(base);
    QDir().mkpath(sandbox.path(QStringLiteral("real/sub")));
    // ln inside base points at real, so a path through it comes out as its target.
    QFile::link(sandbox.path(QStringLiteral("real")), base + QStringLiteral("/ln"));

    struct Case {
        QString command;
        QStringList paths;
    };
    // As the cases show, a word counts when it follows cd, -C or --work-tree, or when it holds a
    // slash and is neither an option nor a URL. ~ expands only alone or before a slash, so ~bob/x
    // stays relative to base. Repeats collapse, .. and trailing slashes are resolved, and a URL
    // after cd becomes a relative path with its double slash merged.
    const Case cases[] = {
        {u"cd \"My Folder\" && npm test"_qs, {base + u"/My Folder"}},
        {u"cd My\\ Folder && npm test"_qs, {base + u"/My Folder"}},
        {u"git -C ../other status --short"_qs, {sandbox.path(u"work/other"_qs)}},
        {u"make -C ../x all"_qs, {sandbox.path(u"work/x"_qs)}},
        {u"git --work-tree /x status"_qs, {u"/x"_qs}},
        {u"git --work-tree=/x status"_qs, {}},
        {u"ls cd"_qs, {}},
        {u"cd"_qs, {}},
        {u"cd ~"_qs, {home}},
        {u"ls ~ -la"_qs, {}},
        {u"cat ~/notes/today.md ~bob/x"_qs, {home + u"/notes/today.md", base + u"/~bob/x"}},
        {u"ls /srv/app; ls /srv/app"_qs, {u"/srv/app"_qs}},
        {u"cd /srv/a/../b && cat /srv/b/"_qs, {u"/srv/b"_qs}},
        {u"curl https://example.com/a/b -o out/file"_qs, {base + u"/out/file"}},
        {u"ls --dir=./x -la sub/dir"_qs, {base + u"/sub/dir"}},
        {u"cat '/a/b c'"_qs, {u"/a/b c"_qs}},
        {u"cat '/t/it\\'s' x"_qs, {u"/t/it's"_qs}},
        {u"ls /x/y\\"_qs, {u"/x/y\\"_qs}},
        {u"cd \"/p/q r"_qs, {u"/p/q r"_qs}},
        {u"grep -r foo src/a|sort>out/b"_qs, {base + u"/src/a", base + u"/out/b"}},
        {u"cd ln/sub"_qs, {sandbox.path(u"real/sub"_qs)}},
        {u"cd project"_qs, {base + u"/project"}},
        {u"cd https://x.org"_qs, {base + u"/https:/x.org"}},
    };
    for (const Case& c : cases) {
        QStringList paths;
        for (const QUrl& url :
             CommandPathExtractor::candidateUrls(c.command, QUrl::fromLocalFile(base + u'/')))
            paths.append(urlPath(url));
        EXPECT_EQ(paths, c.paths) << c.command.toStdString();
    }
}

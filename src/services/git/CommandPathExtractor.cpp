/*
 * Splits a shell command into rough words and picks out those that look like paths, turning them
 * into file URLs relative to a base folder. shellLikeTokens walks grapheme clusters while tracking
 * a pending backslash and an open quote character. candidateUrls selects words from that list,
 * resolves each one through urlForWord, and drops any path it has already seen.
 */
#include "services/git/CommandPathExtractor.h"

#include "platform/AppPaths.h"
#include "platform/FileUrl.h"

#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>

namespace kestrum {

namespace {

bool isWhiteSpace(QStringView cluster)
{
    // A cluster counts by its first code point, so "\r\n" is white space (all of it is in the BMP).
    return !cluster.isEmpty() && cluster[0].isSpace();
}

bool isOperator(QStringView cluster)
{
    return cluster.size() == 1 && QStringView(u";|&()<>").contains(cluster[0]);
}

// Only a bare "~" or a leading "~/" is expanded; "~user" stays literal and is joined to the base
// folder like any relative word.
QUrl urlForWord(const QString& word, const QUrl& baseFolder)
{
    QString expanded = word;
    if (word == u"~")
        expanded = AppPaths::home();
    else if (word.startsWith(u"~/"))
        expanded = AppPaths::home() + word.mid(1);

    const QString joined = expanded.startsWith(u'/') ? expanded : urlPath(baseFolder) + u'/' + expanded;
    const QString path = normalizedPath(joined);
    // The URL is marked as a folder only when the normalized path is an existing directory.
    return fileUrl(path, QFileInfo(path).isDir());
}

} // namespace

QStringList CommandPathExtractor::shellLikeTokens(const QString& command)
{
    QStringList words;
    QString word;
    bool escaping = false;
    QChar openQuote;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, command);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1 && start < command.size();
         end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(command).mid(start, end - start);
        start = end;
        if (escaping) {
            word += cluster;
            escaping = false;
        } else if (cluster == u"\\") {
            escaping = true;
        } else if (!openQuote.isNull()) {
            // The escape test runs before this one, so a backslash still escapes inside either
            // kind of quote: "a\"b" in double quotes yields a"b.
            if (cluster.size() == 1 && cluster[0] == openQuote)
                openQuote = QChar();
            else
                word += cluster;
        } else if (cluster == u"'" || cluster == u"\"") {
            openQuote = cluster[0];
        } else if (isWhiteSpace(cluster) || isOperator(cluster)) {
            // Operators end a word but are never returned themselves: "cd a&&ls" gives cd, a, ls.
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word += cluster;
        }
    }
    // A trailing lone backslash is kept as a literal character rather than dropped.
    if (escaping)
        word += u'\\';
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QList<QUrl> CommandPathExtractor::candidateUrls(const QString& command, const QUrl& baseFolder)
{
    const QStringList words = shellLikeTokens(command);
    QStringList candidates;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        const bool keyword = word == u"cd" || word == u"-C" || word == u"--work-tree";
        // The word after a keyword is taken whatever it looks like, so "cd src" yields src even
        // though it has no slash.
        if (keyword && i + 1 < words.size())
            candidates.append(words[i + 1]);
        else if (!word.isEmpty() && !word.startsWith(u'-') && !word.contains(u"://") && word.contains(u'/'))
            candidates.append(word);
    }

    QList<QUrl> urls;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        const QUrl url = urlForWord(candidate, baseFolder);
        const QString key = urlPath(url);
        // Duplicates are detected by resolved path, not by word, so two spellings of the same
        // folder count once and the first one is kept.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        urls.append(url);
    }
    return urls;
}

} // namespace kestrum

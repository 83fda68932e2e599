#include "services/git/DiffSummaryParser.h"

#include <QRandomGenerator64>

#include <optional>

namespace kestrum {

namespace {

// Version-4 identifiers from a per-thread generator: a diff has hundreds of thousands of lines,
// and asking the system's random source for each would dominate the parse.
QUuid freshLineId()
{
    thread_local QRandomGenerator64 generator(QRandomGenerator::system()->generate64());
    const quint64 high = generator.generate64();
    const quint64 low = generator.generate64();
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort((high & 0x0fff) | 0x4000),
                 uchar(((low >> 56) & 0x3f) | 0x80), uchar(low >> 48), uchar(low >> 40), uchar(low >> 32),
                 uchar(low >> 24), uchar(low >> 16), uchar(low >> 8), uchar(low));
}

constexpr QStringView headerPrefix = u"diff --git ";

bool isExtendedHeader(QStringView line)
{
    return line.startsWith(u"index ") || line.startsWith(u"new file mode ") ||
           line.startsWith(u"deleted file mode ") || line.startsWith(u"similarity index ") ||
           line.startsWith(u"rename from ") || line.startsWith(u"rename to ");
}

} // namespace

DiffLine::DiffLine(Kind kind, QString text)
    : m_source(std::move(text)), m_length(m_source.size()), m_id(freshLineId()), m_kind(kind)
{
}

DiffLine::DiffLine(Kind kind, QString source, qsizetype offset, qsizetype length)
    : m_source(std::move(source)), m_offset(offset), m_length(length), m_id(freshLineId()), m_kind(kind)
{
}

QString DiffSummaryParser::pathFromHeader(QStringView header)
{
    // "a/P b/P" with the same P on both sides names P, spaces included.
    const QStringView sides =
        header.startsWith(headerPrefix) ? header.mid(headerPrefix.size()) : QStringView();
    if (sides.startsWith(u"a/") && (sides.size() - 5) % 2 == 0 && sides.size() > 5) {
        const qsizetype length = (sides.size() - 5) / 2;
        const QStringView oldPath = sides.mid(2, length);
        if (sides.mid(2 + length, 3) == u" b/" && sides.mid(5 + length) == oldPath)
            return oldPath.toString();
    }

    // Otherwise the fourth space-separated piece (a rename's "b/" side), or the whole line.
    int piece = 0;
    qsizetype index = 0;
    while (index < header.size()) {
        while (index < header.size() && header[index] == u' ')
            ++index;
        if (index == header.size())
            break;
        qsizetype end = header.indexOf(u' ', index);
        if (end < 0)
            end = header.size();
        if (++piece == 4) {
            QStringView fourth = header.mid(index, end - index);
            if (fourth.startsWith(u"b/"))
                fourth = fourth.mid(2);
            return fourth.toString();
        }
        index = end;
    }
    return header.toString();
}

DiffSummary DiffSummaryParser::parse(const QString& diff)
{
    using Kind = DiffLine::Kind;
    DiffSummary summary;
    std::optional<DiffFile> current;
    // "---" and "+++" name the file only in its header; inside hunks they are a removed "--" line
    // or an added "++" line.
    bool inHunks = false;

    const qsizetype size = diff.size();
    qsizetype start = 0;
    while (true) {
        qsizetype end = diff.indexOf(u'\n', start);
        if (end < 0)
            end = size;
        const QStringView line = QStringView(diff).mid(start, end - start);

        if (line.startsWith(headerPrefix)) {
            if (current)
                summary.files.append(std::move(*current));
            current.emplace();
            current->path = pathFromHeader(line);
            current->lines.append(DiffLine(Kind::metadata, diff, start, line.size()));
            inHunks = false;
        } else if (current) {
            Kind kind = Kind::context;
            const QChar first = line.isEmpty() ? QChar() : line.front();
            if (first == u'@' && line.startsWith(u"@@")) {
                kind = Kind::hunk;
                inHunks = true;
            } else if (!inHunks && (line.startsWith(u"+++") || line.startsWith(u"---"))) {
                kind = Kind::metadata;
            } else if (first == u'+') {
                kind = Kind::addition;
                ++current->additions;
            } else if (first == u'-') {
                kind = Kind::deletion;
                ++current->deletions;
            } else if (isExtendedHeader(line)) {
                kind = Kind::metadata;
            }
            current->lines.append(DiffLine(kind, diff, start, line.size()));
        }

        if (end == size)
            break;
        start = end + 1;
    }
    if (current)
        summary.files.append(std::move(*current));
    return summary;
}

} // namespace kestrum

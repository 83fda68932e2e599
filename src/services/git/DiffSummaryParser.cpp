#include "services/git/DiffSummaryParser.h"

#include <memory>

namespace kestrum {

namespace {

constexpr QStringView headerPrefix = u"diff --git ";

bool isExtendedHeader(QStringView line) {
    return line.startsWith(u"index ") || line.startsWith(u"new file mode ") ||
           line.startsWith(u"deleted file mode ") || line.startsWith(u"similarity index ") ||
           line.startsWith(u"rename from ") || line.startsWith(u"rename to ");
}

} // namespace

DiffLine::DiffLine(Kind kind, QString text)
    : m_own(std::move(text)), m_text(m_own), m_id(QUuid::createUuid()), m_kind(kind) {}

QUuid DiffSummaryParser::Storage::lineId(qsizetype line) const {
    // The line number goes into the 48 random bits after the variant, so the ids of one parse differ
    // from each other and stay version-4 identifiers.
    QUuid lineId = id;
    const quint64 number = quint64(line);
    for (int byte = 0; byte < 6; ++byte)
        lineId.data4[7 - byte] ^= uchar(number >> (8 * byte));
    return lineId;
}

DiffLine DiffLines::operator[](qsizetype index) const {
    const qsizetype line = m_first + index;
    return DiffLine(m_storage->kind(line), m_storage->text(line), m_storage->lineId(line));
}

bool DiffLines::operator==(const DiffLines& other) const {
    if (m_count != other.m_count)
        return false;
    for (qsizetype index = 0; index < m_count; ++index) {
        if (kind(index) != other.kind(index) || text(index) != other.text(index))
            return false;
    }
    return true;
}

QString DiffSummaryParser::pathFromHeader(QStringView header) {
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

DiffSummary DiffSummaryParser::parse(const QString& diff) {
    using Kind = DiffLine::Kind;
    auto storage = std::make_shared<Storage>();
    storage->diff = diff;
    storage->id = QUuid::createUuid();
    // Diff lines are some dozens of characters long.
    storage->lines = DiffLineTable(diff.size() / 32 + 1);
    DiffLineTable& lines = storage->lines;

    // The files point at the storage once it is complete; until then they keep their first line.
    DiffSummary summary;
    QList<qsizetype> firstLines;
    DiffFile* current = nullptr;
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

        Kind kind = Kind::context;
        if (line.startsWith(headerPrefix)) {
            firstLines.append(lines.size());
            current = &summary.files.emplace_back();
            current->path = pathFromHeader(line);
            kind = Kind::metadata;
            inHunks = false;
        } else if (current) {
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
        }
        if (current)
            lines.append(start, quint8(kind));

        if (end == size)
            break;
        start = end + 1;
    }

    std::shared_ptr<const Storage> shared = std::move(storage);
    for (qsizetype file = 0; file < summary.files.size(); ++file) {
        const qsizetype first = firstLines[file];
        const qsizetype next = file + 1 < firstLines.size() ? firstLines[file + 1] : shared->lines.size();
        summary.files[file].lines = DiffLines(shared, first, next - first);
    }
    return summary;
}

} // namespace kestrum

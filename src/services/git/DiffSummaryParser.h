#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

namespace kestrum {

// One line of a parsed unified diff. The text is a slice of the parsed diff, which every line
// shares rather than copies, so a large diff costs little more than its own text once parsed.
class DiffLine {
public:
    enum class Kind { metadata, hunk, context, addition, deletion };

    // A line whose text is the whole string.
    DiffLine(Kind kind, QString text);
    // A line whose text is source[offset, offset + length).
    DiffLine(Kind kind, QString source, qsizetype offset, qsizetype length);

    // Fresh for every parsed line; not part of equality.
    const QUuid& id() const { return m_id; }
    Kind kind() const { return m_kind; }
    // The whole line, prefix character included, without its newline.
    QStringView text() const { return QStringView(m_source).mid(m_offset, m_length); }

    bool operator==(const DiffLine& other) const { return m_kind == other.m_kind && text() == other.text(); }

private:
    QString m_source;
    qsizetype m_offset = 0;
    qsizetype m_length = 0;
    QUuid m_id;
    Kind m_kind;
};

struct DiffFile {
    // Taken from the file's "diff --git " header; also the file's identity.
    QString path;
    qint64 additions = 0;
    qint64 deletions = 0;
    // Every line of the file's section, the header first.
    QList<DiffLine> lines;

    const QString& id() const { return path; }
    bool operator==(const DiffFile&) const = default;
};

struct DiffSummary {
    QList<DiffFile> files;

    bool operator==(const DiffSummary&) const = default;
};

namespace DiffSummaryParser {

// Splits a unified diff (as git prints it) into files with classified lines. Never fails;
// text before the first file header is ignored.
DiffSummary parse(const QString& diff);

// The path named by a "diff --git " header line.
QString pathFromHeader(QStringView header);

} // namespace DiffSummaryParser

} // namespace kestrum

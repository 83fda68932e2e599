#pragma once

#include "services/git/DiffLineTable.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <iterator>
#include <memory>

namespace kestrum {

// One line of a parsed unified diff: its kind, its text and an id. Lines read from a parse view the
// parse's text, which stays alive as long as the parse (any copy of its summary or files) does.
class DiffLine {
public:
    enum class Kind : quint8 { metadata, hunk, context, addition, deletion };

    // A line of its own, whose text is the whole string.
    DiffLine(Kind kind, QString text);
    // A line of a parse: a slice of the parse's text.
    DiffLine(Kind kind, QStringView text, const QUuid& id) : m_text(text), m_id(id), m_kind(kind) {}

    // Fresh for every parsed line (two parses of one text give different ids); not part of equality.
    const QUuid& id() const { return m_id; }
    Kind kind() const { return m_kind; }
    // The whole line, prefix character included, without its newline.
    QStringView text() const { return m_text; }

    bool operator==(const DiffLine& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

private:
    // Holds the text of a line of its own; copies share it, so the view stays valid in a copy.
    QString m_own;
    QStringView m_text;
    QUuid m_id;
    Kind m_kind;
};

namespace DiffSummaryParser {
struct Storage;
}

// The lines of one parsed file. A parse keeps the diff text once and, per line, only where it starts
// and its kind; lines are made on demand as views into that text.
class DiffLines {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = DiffLine;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = DiffLine;

        const_iterator() = default;
        const_iterator(const DiffLines* lines, qsizetype index) : m_lines(lines), m_index(index) {}
        DiffLine operator*() const { return (*m_lines)[m_index]; }
        DiffLine operator[](qsizetype offset) const { return (*m_lines)[m_index + offset]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) { return {m_lines, m_index++}; }
        const_iterator& operator--() {
            --m_index;
            return *this;
        }
        const_iterator operator--(int) { return {m_lines, m_index--}; }
        const_iterator& operator+=(qsizetype offset) {
            m_index += offset;
            return *this;
        }
        const_iterator& operator-=(qsizetype offset) {
            m_index -= offset;
            return *this;
        }
        const_iterator operator+(qsizetype offset) const { return {m_lines, m_index + offset}; }
        const_iterator operator-(qsizetype offset) const { return {m_lines, m_index - offset}; }
        qsizetype operator-(const const_iterator& other) const { return m_index - other.m_index; }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
        auto operator<=>(const const_iterator& other) const { return m_index <=> other.m_index; }

    private:
        const DiffLines* m_lines = nullptr;
        qsizetype m_index = 0;
    };

    DiffLines() = default;
    DiffLines(std::shared_ptr<const DiffSummaryParser::Storage> storage, qsizetype first, qsizetype count)
        : m_storage(std::move(storage)), m_first(first), m_count(count) {}

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    DiffLine operator[](qsizetype index) const;
    DiffLine at(qsizetype index) const { return (*this)[index]; }
    DiffLine first() const { return (*this)[0]; }
    DiffLine last() const { return (*this)[m_count - 1]; }
    // What a line is made of, without making it.
    inline DiffLine::Kind kind(qsizetype index) const;
    inline QStringView text(qsizetype index) const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_count}; }

    // Equal kinds and texts, line by line, whatever text they were parsed from.
    bool operator==(const DiffLines& other) const;

private:
    std::shared_ptr<const DiffSummaryParser::Storage> m_storage;
    qsizetype m_first = 0;
    qsizetype m_count = 0;
};

struct DiffFile {
    // Taken from the file's "diff --git " header; also the file's identity.
    QString path;
    qint64 additions = 0;
    qint64 deletions = 0;
    // Every line of the file's section, the header first.
    DiffLines lines;

    const QString& id() const { return path; }
    bool operator==(const DiffFile&) const = default;
};

struct DiffSummary {
    QList<DiffFile> files;

    bool operator==(const DiffSummary&) const = default;
};

namespace DiffSummaryParser {

// What a parse keeps beside its files: the diff text (shared with the caller's string, not copied)
// and, for each line from the first file header on, where it starts and its kind. Lines follow each
// other in the text, so a line ends where the next one starts, less its line feed.
struct Storage {
    QString diff;
    DiffLineTable lines;
    // Line ids are this parse's random id with the line's number mixed into its random bits.
    QUuid id;

    qsizetype start(qsizetype line) const { return lines.start(line); }
    qsizetype end(qsizetype line) const {
        return line + 1 < lines.size() ? start(line + 1) - 1 : diff.size();
    }
    DiffLine::Kind kind(qsizetype line) const { return DiffLine::Kind(lines.kind(line)); }
    QStringView text(qsizetype line) const {
        return QStringView(diff).mid(start(line), end(line) - start(line));
    }
    QUuid lineId(qsizetype line) const;
};

// Splits a unified diff (as git prints it) into files with classified lines. Never fails;
// text before the first file header is ignored.
DiffSummary parse(const QString& diff);

// The path named by a "diff --git " header line.
QString pathFromHeader(QStringView header);

} // namespace DiffSummaryParser

DiffLine::Kind DiffLines::kind(qsizetype index) const {
    return m_storage->kind(m_first + index);
}

QStringView DiffLines::text(qsizetype index) const {
    return m_storage->text(m_first + index);
}

} // namespace kestrum

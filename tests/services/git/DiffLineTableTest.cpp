#include "services/git/DiffLineTable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrum;

namespace {

struct Entry {
    qsizetype start;
    quint8 kind;
};

void expectTable(const DiffLineTable& table, const std::vector<Entry>& entries) {
    ASSERT_EQ(table.size(), qsizetype(entries.size()));
    for (qsizetype line = 0; line < table.size(); ++line) {
        const Entry& entry = entries[std::size_t(line)];
        ASSERT_EQ(table.start(line), entry.start) << line;
        ASSERT_EQ(table.kind(line), entry.kind) << line;
    }
}

} // namespace

// Starts are numbers only: the table never reads the text, so far offsets need no large text here.
TEST(DiffLineTable, KeepsStartsAndKindsAcrossBlocks) {
    const qsizetype blockLines = qsizetype(1) << 20;
    struct Case {
        const char* name;
        qsizetype expected;
        std::vector<qsizetype> gaps; // between starts, cycled
    };
    const std::vector<Case> cases{
        {"a few lines, none expected", 0, {3, 40, 1}},
        // More lines than a block, so the second block is found by division.
        {"past one block of short lines", blockLines + 10, {1, 2}},
        // Starts too far apart for one block's offsets end it early.
        {"offsets beyond a block's reach", 8, {5, qsizetype(1) << 29, 7, qsizetype(3) << 30, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const qsizetype count = test.expected ? test.expected : 12;
        DiffLineTable table(test.expected);
        std::vector<Entry> entries;
        qsizetype start = 0;
        for (qsizetype line = 0; line < count; ++line) {
            const Entry entry{start, quint8(line % 7)};
            table.append(entry.start, entry.kind);
            entries.push_back(entry);
            start += test.gaps[std::size_t(line) % test.gaps.size()];
        }
        expectTable(table, entries);
    }
}

// A block ended early by a far offset, and full blocks after it: lines are still found.
TEST(DiffLineTable, FindsLinesAfterABlockEndedEarly) {
    const qsizetype blockLines = qsizetype(1) << 20;
    DiffLineTable table(2 * blockLines);
    std::vector<Entry> entries;
    qsizetype start = 0;
    for (qsizetype line = 0; line < 2 * blockLines + 3; ++line) {
        if (line == 100)
            start += qsizetype(1) << 30;
        entries.push_back({start, quint8(line % 5)});
        table.append(start, quint8(line % 5));
        start += 30;
    }
    expectTable(table, entries);
}

#pragma once

#include <QList>

#include <QtGlobal>
#include <vector>

namespace kestrum {

// Where each line of a parsed diff starts in the diff's text, and its kind: four bytes a line, in
// blocks. A large diff arrives as a new text each time it changes, so its table is filled in fresh
// memory, and on a busy machine each fresh page costs more than parsing what it holds: the table
// stays small and is never copied as it grows.
class DiffLineTable {
public:
    static constexpr int kindBits = 3;

    // `expected`: about how many lines there will be.
    explicit DiffLineTable(qsizetype expected = 0);

    void append(qsizetype start, quint8 kind);
    qsizetype size() const { return m_size; }
    qsizetype start(qsizetype line) const {
        const Block& block = blockOf(line);
        return block.base + qsizetype(block.entries[std::size_t(line - block.first)] >> kindBits);
    }
    quint8 kind(qsizetype line) const {
        const Block& block = blockOf(line);
        return quint8(block.entries[std::size_t(line - block.first)] & ((1u << kindBits) - 1));
    }

private:
    // The lines from `first` on, their starts counted from `base`. A block holds up to `blockLines`
    // lines; one whose offsets would not fit ends early.
    struct Block {
        qsizetype first = 0;
        qsizetype base = 0;
        std::vector<quint32> entries;
    };
    static constexpr qsizetype blockLines = qsizetype(1) << 20;
    static constexpr quint64 largestOffset = (quint64(1) << (32 - kindBits)) - 1;

    const Block& blockOf(qsizetype line) const {
        return m_uniform ? m_blocks[line / blockLines] : searchBlock(line);
    }
    const Block& searchBlock(qsizetype line) const;

    QList<Block> m_blocks;
    qsizetype m_size = 0;
    qsizetype m_expected = 0;
    // Whether every block but the last is full, so that a line's block is found by division.
    bool m_uniform = true;
};

} // namespace kestrum

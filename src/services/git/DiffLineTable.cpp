#include "services/git/DiffLineTable.h"

#include <algorithm>

namespace kestrum {

DiffLineTable::DiffLineTable(qsizetype expected) : m_expected(expected) {}

void DiffLineTable::append(qsizetype start, quint8 kind) {
    if (m_blocks.isEmpty() || qsizetype(m_blocks.last().entries.size()) == blockLines ||
        quint64(start - m_blocks.last().base) > largestOffset) {
        if (!m_blocks.isEmpty() && qsizetype(m_blocks.last().entries.size()) < blockLines)
            m_uniform = false;
        Block& block = m_blocks.emplace_back();
        block.first = m_size;
        block.base = start;
        // A small diff's table is no larger than it needs; a large one's blocks are reserved whole,
        // so they grow without copies.
        block.entries.reserve(std::clamp<qsizetype>(m_expected - m_size, 16, blockLines));
    }
    Block& block = m_blocks.last();
    block.entries.push_back(quint32(quint64(start - block.base) << kindBits | kind));
    ++m_size;
}

const DiffLineTable::Block& DiffLineTable::searchBlock(qsizetype line) const {
    const auto after =
        std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), line,
                         [](qsizetype value, const Block& block) { return value < block.first; });
    return *(after - 1);
}

} // namespace kestrum

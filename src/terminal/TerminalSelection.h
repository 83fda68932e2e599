#pragma once

#include "TerminalLines.h"

namespace kestrum {

// The user's selection: a stretch of text from an anchor to where the pointer went, grown by
// characters, whole words or whole lines (a line being a run of wrapped rows).
class TerminalSelection {
public:
    enum class Unit { Character, Word, Line };

    // How far word and line selection look along a run of wrapped rows.
    static constexpr qint64 LogicalLineLimit = 200;

    bool isEmpty() const { return m_range.isEmpty(); }
    const TerminalRange& range() const { return m_range; }
    Unit unit() const { return m_unit; }
    void clear();

    // Characters start at a boundary between cells; words and lines at the cell under the pointer.
    void start(const TerminalLines& lines, TerminalPoint point, Unit unit);
    // Moves the free end, keeping the anchor's word or line whole.
    void extend(const TerminalLines& lines, TerminalPoint point);
    void selectAll(const TerminalLines& lines);
    // Forgets a selection whose text has left the scroll-back.
    void dropIfGone(const TerminalLines& lines);
    // Forgets a selection whose cells on the screen were written or cleared since it was made, as xterm
    // does. Lines in the scroll-back no longer change.
    void dropIfOverwritten(const TerminalLines& lines);

    QString text(const TerminalLines& lines) const;

    // The word holding a cell: letters, digits and the characters of paths and addresses, or a run of
    // one other character.
    static TerminalRange wordAt(const TerminalLines& lines, TerminalPoint cell);
    static TerminalRange lineAt(const TerminalLines& lines, TerminalPoint cell);

private:
    TerminalRange unitAt(const TerminalLines& lines, TerminalPoint point) const;
    // The selected cells of each selected screen line, as they are now.
    void remember(const TerminalLines& lines);
    std::vector<TerminalCell> selectedCells(const TerminalLines& lines, qint64 line) const;

    Unit m_unit = Unit::Character;
    TerminalRange m_anchor;
    TerminalRange m_range;
    bool m_all = false;
    qint64 m_rememberedFirst = 0;
    std::vector<std::vector<TerminalCell>> m_remembered;
};

} // namespace kestrum

// The terminal view's find bar and the highlights drawn under the text: selection, matches, links.

#include "TerminalView.h"

#include "TerminalFindBar.h"
#include "TerminalSearch.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kestrum {

// Built on first use, hidden and parented to the view, and later calls return the same bar.
// Editing the search text reruns the search without keeping place, so it jumps to the first match
// from the top of the view.
TerminalFindBar* TerminalView::findBar() {
    if (!m_findBar) {
        m_findBar = new TerminalFindBar(this);
        m_findBar->hide();
        connect(m_findBar, &TerminalFindBar::searchChanged, this, [this] { runFind(false); });
        connect(m_findBar, &TerminalFindBar::nextRequested, this, &TerminalView::findNext);
        connect(m_findBar, &TerminalFindBar::previousRequested, this, &TerminalView::findPrevious);
        connect(m_findBar, &TerminalFindBar::closeRequested, this, &TerminalView::closeFindBar);
    }
    return m_findBar;
}

// Text left from an earlier search is searched again at once, since the output may have changed
// while the bar was closed.
void TerminalView::showFindBar() {
    findBar();
    placeFindBar();
    m_findBar->activate();
    if (!m_findBar->text().isEmpty())
        runFind(false);
}

// Stopping the timer keeps a deferred search from refilling the matches after the bar closes. With
// the matches emptied, paintHighlights has nothing to draw.
void TerminalView::closeFindBar() {
    if (!m_findBar)
        return;
    m_findBar->hide();
    m_findTimer.stop();
    m_findMatches.clear();
    m_currentMatch = -1;
    setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void TerminalView::placeFindBar() {
    if (!m_findBar)
        return;
    const QRect area = viewport()->geometry();
    const QSize size = m_findBar->sizeHint().boundedTo(area.size());
    // The bar sits top-right, 4 pixels down and 8 in from the right edge, shrunk to fit the
    // viewport. A right edge at 799 and a 300-pixel bar give x = 491.
    m_findBar->setGeometry(area.right() - size.width() - 8, area.top() + 4, size.width(), size.height());
}

void TerminalView::contentChanged() {
    // Remembered so the viewport is repainted only when the drops below removed a selection. The
    // inner scope releases the terminal lock before that repaint.
    const bool selected = hasSelection();
    {
        const LockedTerminal terminal = lockedTerminal();
        const TerminalLines lines(*terminal);
        m_selection.dropIfGone(lines);
        m_selection.dropIfOverwritten(lines);
    }
    if (selected && !hasSelection())
        viewport()->update();
    // The timer is only started when idle, so a burst of output does not keep postponing the
    // rerun.
    if (m_findBar && m_findBar->isVisible() && !m_findBar->text().isEmpty() && !m_findTimer.isActive())
        m_findTimer.start();
    if (m_hoverLink) {
        // Clearing the hovered cell makes updateHover look the link up again, even though the
        // pointer did not move.
        m_hoverCell.reset();
        updateHover(m_lastMousePosition, m_linkModifierHeld ? Qt::ControlModifier : Qt::NoModifier);
    }
}

// With keepPlace, the same match is sought again in the new results, and only the status and
// highlights are refreshed. Otherwise showMatch scrolls to the chosen match.
void TerminalView::runFind(bool keepPlace) {
    if (!m_findBar)
        return;
    m_findTimer.stop();
    std::optional<TerminalPoint> place;
    if (keepPlace && m_currentMatch >= 0 && m_currentMatch < int(m_findMatches.size()))
        place = m_findMatches[size_t(m_currentMatch)].start;
    const LockedTerminal terminal = lockedTerminal();
    const TerminalLines lines(*terminal);
    m_findMatches = findInTerminal(lines, m_findBar->text(),
                                   m_findBar->matchesCase() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    m_currentMatch = -1;
    if (!m_findMatches.empty()) {
        // The same match again after output moved things, else the first one from the top of the view.
        const TerminalPoint from = place ? *place : TerminalPoint{lineOfVisibleRow(0), 0};
        const auto found = std::lower_bound(
            m_findMatches.begin(), m_findMatches.end(), from,
            [](const TerminalRange& match, const TerminalPoint& point) { return match.start < point; });
        m_currentMatch =
            found == m_findMatches.end() ? int(m_findMatches.size()) - 1 : int(found - m_findMatches.begin());
    }
    if (keepPlace) {
        m_findBar->setStatus(m_currentMatch, int(m_findMatches.size()));
        viewport()->update();
    } else {
        showMatch(m_currentMatch);
    }
}

void TerminalView::findNext() {
    // A pending deferred rerun is done first, so the step uses fresh results. Stepping wraps at
    // the end, and from no match (-1) it goes to match 0.
    if (m_findTimer.isActive())
        runFind(true);
    if (m_findMatches.empty())
        return;
    showMatch((m_currentMatch + 1) % int(m_findMatches.size()));
}

void TerminalView::findPrevious() {
    if (m_findTimer.isActive())
        runFind(true);
    if (m_findMatches.empty())
        return;
    const int count = int(m_findMatches.size());
    // Adding count keeps the operand non-negative, so stepping back from match 0 wraps to count -
    // 1.
    showMatch((m_currentMatch - 1 + count) % count);
}

void TerminalView::showMatch(int index) {
    m_currentMatch = index;
    // The status is set even for -1, meaning no match; only a real index scrolls the view.
    if (m_findBar)
        m_findBar->setStatus(index, int(m_findMatches.size()));
    viewport()->update();
    if (index < 0 || index >= int(m_findMatches.size()))
        return;
    updateScrollBar();
    const qint64 line = m_findMatches[size_t(index)].start.line;
    const qint64 row = line - lineOfVisibleRow(0);
    qint64 wanted = 0;
    {
        const LockedTerminal terminal = lockedTerminal();
        const int rows = terminal->rows();
        // A match already on screen leaves the view where it is.
        if (row >= 0 && row < rows)
            return;
        const qint64 screenRow = line - qint64(terminal->grid().scrollbackPushed());
        // screenRow is negative inside the scroll-back, and rows / 2 - screenRow is the offset
        // that puts the match on the middle row. With 24 rows and the match 100 lines above the
        // screen, wanted is 112 and the match lands on row 12.
        wanted = std::clamp<qint64>(rows / 2 - screenRow, 0, terminal->grid().scrollbackCount());
    }
    scrollLines(int(wanted - m_scrollOffset));
}

void TerminalView::paintHighlights(QPainter& painter, int row, qint64 line, const TerminalCells& cells,
                                   int count, const std::vector<QRgb>& foregrounds) {
    const int columns = m_frame.columns;
    const int y = row * cellHeight();
    auto fill = [&](std::pair<int, int> span, const QColor& color) {
        if (span.first < span.second)
            painter.fillRect(
                QRect(span.first * cellWidth(), y, (span.second - span.first) * cellWidth(), cellHeight()),
                color);
    };
    if (!m_findMatches.empty()) {
        // This finds the first match ending on or after this line, and the loop stops at the first
        // match starting below it. So the matches must be ordered by end as well as by start.
        auto match =
            std::lower_bound(m_findMatches.begin(), m_findMatches.end(), line,
                             [](const TerminalRange& range, qint64 value) { return range.end.line < value; });
        for (; match != m_findMatches.end() && match->start.line <= line; ++match) {
            const bool current = match - m_findMatches.begin() == m_currentMatch;
            fill(match->columnsOn(line, columns),
                 current ? QColor(255, 140, 0, 176) : QColor(255, 208, 64, 96));
        }
    }
    // Painted after the matches, so the selection tint lies over them.
    QColor selection(m_foreground);
    selection.setAlpha(88);
    fill(m_selection.range().columnsOn(line, columns), selection);

    // Link underlines, in each cell's own text colour.
    if (m_linkReporting == LinkReporting::None)
        return;
    // The fallback for columns past count, which have no cell colour of their own; reversed frames
    // use the background colour instead.
    const QRgb defaultForeground = m_frame.reverse ? m_background : m_foreground;
    auto underline = [&](int column) {
        const QRgb color = column < count ? foregrounds[size_t(column)] : defaultForeground;
        painter.fillRect(QRect(column * cellWidth(), y + m_renderer.underlineOffset(), cellWidth(),
                               m_renderer.lineWidth()),
                         QColor(color));
    };
    auto underlineSpan = [&](std::pair<int, int> span) {
        for (int column = span.first; column < span.second; ++column)
            underline(column);
    };
    const bool modifier = m_linkModifierHeld;
    const bool always = (m_linkHighlight == LinkHighlight::Always ||
                         (m_linkHighlight == LinkHighlight::AlwaysWithModifier && modifier));
    const bool hover = m_hoverLink && !always &&
                       (m_linkHighlight == LinkHighlight::Hover ||
                        (m_linkHighlight == LinkHighlight::HoverWithModifier && modifier));
    if (hover && m_hoverLink->id == 0)
        underlineSpan(m_hoverLink->range.columnsOn(line, columns));
    if ((hover && m_hoverLink->id != 0) || always) {
        // Cells name their link's target through the row's own pairs (TerminalLine::links).
        const auto& kept = m_frame.rows[size_t(row)].links;
        // A value of 0 in always mode underlines every cell that carries a link. On hover, only
        // cells whose link maps through the row's pairs to the hovered id are underlined.
        const uint32_t wanted = hover ? m_hoverLink->id : 0;
        for (int column = 0; column < count; ++column) {
            const uint32_t link = cells[size_t(column)].link();
            if (link == 0)
                continue;
            const auto target = std::find_if(kept.begin(), kept.end(),
                                             [link](const auto& pair) { return pair.first == link; });
            if (wanted == 0 || (target != kept.end() && target->second == wanted))
                underline(column);
        }
    }
    if (always) {
        for (const TerminalLink& link : m_paintLinks)
            underlineSpan(link.range.columnsOn(line, columns));
    }
}

} // namespace kestrum

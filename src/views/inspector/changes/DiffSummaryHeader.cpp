/*
 * Paints a one-row summary of a diff: the changed-file count, then additions, then deletions, each
 * in its own font and colour, laid left to right inside fixed padding with fixed gaps between
 * them. setCounts stores the counts and, only when they differ, refreshes the accessible name,
 * size hint and painting. sizeHint measures the same three texts that paintEvent draws, so the
 * hinted width fits them exactly.
 */
#include "views/inspector/changes/DiffSummaryHeader.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kestrum {

namespace {

constexpr int padding = 12;
constexpr int spacing = 10;

QFont countFont() {
    return KestrumFonts::system(11, QFont::DemiBold);
}

QFont numberFont() {
    return KestrumFonts::monospaced(10, QFont::DemiBold);
}

} // namespace

DiffSummaryHeader::DiffSummaryHeader(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DiffSummaryHeader::setCounts(qint64 changedFileCount, qint64 additions, qint64 deletions) {
    // Equal counts return early, so an unchanged summary causes no relayout or repaint.
    if (changedFileCount == m_changedFileCount && additions == m_additions && deletions == m_deletions)
        return;
    m_changedFileCount = changedFileCount;
    m_additions = additions;
    m_deletions = deletions;
    // The accessible name joins the three drawn texts, e.g. "3 changed files, +12, −4".
    setAccessibleName(
        QStringList{fileCountText(), additionsText(), deletionsText()}.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

QString DiffSummaryHeader::fileCountText() const {
    return QString::number(m_changedFileCount) + u" changed " +
           (m_changedFileCount == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

QString DiffSummaryHeader::additionsText() const {
    return u'+' + QString::number(m_additions);
}

QString DiffSummaryHeader::deletionsText() const {
    return QChar(0x2212) + QString::number(m_deletions);
}

QSize DiffSummaryHeader::sizeHint() const {
    const QFontMetricsF count(countFont());
    const QFontMetricsF number(numberFont());
    // Three text advances, two gaps between them and padding on both sides, matching paintEvent's
    // layout.
    const qreal width = count.horizontalAdvance(fileCountText()) + number.horizontalAdvance(additionsText()) +
                        number.horizontalAdvance(deletionsText()) + 2 * spacing + 2 * padding;
    return {int(std::ceil(width)), int(std::ceil(std::max(count.height(), number.height()))) + 2 * padding};
}

QSize DiffSummaryHeader::minimumSizeHint() const {
    // Width 0 lets the row shrink under its texts; only the height is held.
    return {0, sizeHint().height()};
}

void DiffSummaryHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF row(padding, padding, width() - 2 * padding, height() - 2 * padding);
    qreal x = row.left();
    const auto draw = [&](const QString& text, const QFont& font, const QColor& color) {
        painter.setFont(font);
        painter.setPen(color);
        const qreal width = QFontMetricsF(font).horizontalAdvance(text);
        // The rectangle is one pixel wider than the measured advance, so a fractional width does
        // not clip the text.
        painter.drawText(QRectF(x, row.top(), width + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        // Each call moves x past its text and a gap, so texts appear in call order.
        x += width + spacing;
    };
    draw(fileCountText(), countFont(), KestrumTheme::warmPaper());
    draw(additionsText(), numberFont(), KestrumTheme::worktreeTeal());
    draw(deletionsText(), numberFont(), KestrumTheme::errorCoral());
}

} // namespace kestrum

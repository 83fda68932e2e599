/*
 * Paints one repository's changes as a scroll area whose content can be far taller than any
 * widget: the list around it gives it a band of height and a 64-bit vertical offset, and content y
 * values become viewport pixels through toViewportY, which clamps them. relayout measures the
 * header, line and file header heights, each file's top and the content width from the parse's
 * widest lines; painting, hit testing and the accessible interface all read these. The body is an
 * error text, the files of a parsed diff, or a no-diff notice. Lines are numbered by ordinal
 * across all files, and the selection helper reaches them through selectableLineCount, lineText
 * and positionAt. A drag past an edge scrolls sideways here and asks the list to scroll up or down
 * through draggedPastEdge.
 */
#include "views/inspector/changes/DiffSectionView.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/RoundedPanel.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrum {

namespace {

// Used as the section's inner margin and as each file box's inset, and again inside a file box
// before its text.
constexpr int padding = 10;
constexpr int headerLineSpacing = 3;
constexpr int nameRoleSpacing = 7;
constexpr int headerSpacing = 10;
constexpr int fileSpacing = 12;
constexpr int fileHeaderVerticalPadding = 8;
constexpr int linePadding = 2;
constexpr int noDiffSpacing = 5;
constexpr int symbolSize = 10;
constexpr qreal cornerRadius = 8;
// Beyond the exposed area, so that a clipped shape's round corners never show at its cut edges.
constexpr int offscreenMargin = 24;
constexpr qreal selectionOpacity = 0.4;
// Places far out of sight are pinned here, inside the int range whatever the diff's length.
constexpr qint64 farAway = qint64(1) << 28;

QFont nameFont() {
    return KestrumFonts::system(11, QFont::DemiBold);
}
QFont roleFont() {
    return KestrumFonts::system(9, QFont::DemiBold);
}
QFont rootFont() {
    return KestrumFonts::monospaced(9);
}
QFont countFont() {
    return KestrumFonts::system(10, QFont::DemiBold);
}
QFont numberFont() {
    return KestrumFonts::monospaced(10, QFont::DemiBold);
}
QFont lineFont() {
    return KestrumFonts::monospaced(10);
}
QFont errorFont() {
    return KestrumFonts::system(10);
}
QFont noDiffFont() {
    return KestrumFonts::system(11, QFont::Medium);
}
QFont hintFont() {
    return KestrumFonts::system(10);
}

// Heights are rounded up to whole pixels so stacked rows never overlap.
int heightOf(const QFont& font) {
    return int(std::ceil(QFontMetricsF(font).height()));
}

qreal advance(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

const QString& noDiffTitle() {
    static const QString text = QStringLiteral("No diff to show");
    return text;
}

const QString& noDiffHint() {
    static const QString text =
        QStringLiteral("Some changed files, such as untracked files, may not appear in the diff yet.");
    return text;
}

// One file reads "1 file"; zero and any other count take "files".
QString countText(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString plusText(qint64 count) {
    return u'+' + QString::number(count);
}

QString minusText(qint64 count) {
    // A true minus sign, not a hyphen.
    return QChar(0x2212) + QString::number(count);
}

// A shape cut to the exposed rows: edges outside them move out of sight, corners with them.
QRectF visiblePart(const QRectF& shape, const QRect& exposed) {
    // For example exposed rows 100 to 199 and a shape from -5000 to 9000 become a part from 76 to
    // 223, so its rounded corners fall outside the repainted rows.
    QRectF part = shape;
    part.setTop(std::max(shape.top(), qreal(exposed.top() - offscreenMargin)));
    part.setBottom(std::min(shape.bottom(), qreal(exposed.bottom() + offscreenMargin)));
    return part;
}

void strokeOutline(QPainter& painter, const QRectF& rect) {
    RoundedPanel::paint(painter, rect, cornerRadius, Qt::transparent, KestrumTheme::border());
}

// Draws `text` in one line from `x`, cut in the middle or at the tail to `width`.
void drawElided(QPainter& painter, const QFont& font, const QColor& color, qreal x, qreal top, qreal height,
                const QString& text, qreal width, Qt::TextElideMode mode) {
    // Nothing is drawn when no width is left, for example when the counts crowd out the path.
    if (width <= 0)
        return;
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, top, width, height), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text, mode, width));
}

// The text broken into lines at most `width` wide, between words where it can.
QStringList wrappedLines(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is at least one pixel so a zero or negative width still breaks the text; each
        // piece is trimmed of the spaces at its break.
        line.setLineWidth(std::max(1, width));
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Texts right-aligned from `right`, `spacing` apart; answers where the leftmost starts.
qreal drawFromRight(QPainter& painter, qreal right, qreal top, qreal height,
                    const QList<std::tuple<QString, QFont, QColor>>& texts) {
    qreal x = right;
    // The texts are placed from the last to the first, so the last ends at right and each earlier
    // one sits headerSpacing further left.
    for (auto it = texts.crbegin(); it != texts.crend(); ++it) {
        const auto& [text, font, color] = *it;
        const qreal width = advance(font, text);
        x -= width;
        painter.setFont(font);
        painter.setPen(color);
        // One extra pixel keeps a fractional advance from clipping the last glyph.
        painter.drawText(QRectF(x, top, width + 1, height), Qt::AlignLeft | Qt::AlignVCenter, text);
        x -= headerSpacing;
    }
    // Adds back the spacing subtracted after the leftmost text, so the result is exactly where it
    // starts.
    return x + headerSpacing;
}

} // namespace

// Colours for each line kind; a value outside the enumeration falls through to plain paper.
QColor diffLineForeground(DiffLine::Kind kind) {
    switch (kind) {
    case DiffLine::Kind::metadata:
        return KestrumTheme::mutedSteel();
    case DiffLine::Kind::hunk:
        return QColor(146, 190, 255);
    case DiffLine::Kind::context:
        return KestrumTheme::withOpacity(KestrumTheme::warmPaper(), 0.84);
    case DiffLine::Kind::addition:
        return QColor(180, 245, 214);
    case DiffLine::Kind::deletion:
        return QColor(255, 192, 202);
    }
    return KestrumTheme::warmPaper();
}

QColor diffLineBackground(DiffLine::Kind kind) {
    switch (kind) {
    case DiffLine::Kind::metadata:
        return KestrumTheme::withOpacity(KestrumTheme::elevatedBackground(), 0.55);
    case DiffLine::Kind::hunk:
        return KestrumTheme::withOpacity(QColor(64, 83, 126), 0.34);
    case DiffLine::Kind::context:
        return Qt::transparent;
    case DiffLine::Kind::addition:
        return KestrumTheme::withOpacity(KestrumTheme::worktreeTeal(), 0.18);
    case DiffLine::Kind::deletion:
        return KestrumTheme::withOpacity(KestrumTheme::errorCoral(), 0.18);
    }
    return Qt::transparent;
}

// The selection helper gets the line count, each line's text, the hit test and a repaint callback;
// the edge scroller calls dragStep repeatedly while a drag rests past an edge.
DiffSectionView::DiffSectionView(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_selection({[this] { return selectableLineCount(); }, [this](qint64 line) { return lineText(line); },
                   [this](QPoint at) { return positionAt(at); }, [this] { viewport()->update(); }}),
      m_edgeScroll([this] { dragStep(true); }) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list around the sections shows one sideways scroll bar for all of them, in sight at its
    // bottom; this bar only holds the section's own offset.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Focus only by click, for selection and its keys.
    setFocusPolicy(Qt::ClickFocus);
    // The vertical size is ignored because the list sets each section's band height itself.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // The line measurers must exist before relayout, which measures with them.
    m_lineText.emplace(lineFont());
    m_errorText.emplace(errorFont(), false);
    relayout();
}

void DiffSectionView::setModel(DiffSectionModel model) {
    if (model == m_model)
        return;
    // The selection survives changes to the name, role or counts; it is cleared only when the diff
    // pointer or the error text changes.
    const bool sameText = model.diff == m_model.diff && model.error == m_model.error;
    m_model = std::move(model);
    if (!sameText)
        m_selection.clear();
    relayout();
}

void DiffSectionView::setMinimumContentWidth(int width) {
    if (width == m_minimumContentWidth)
        return;
    m_minimumContentWidth = width;
    relayout();
}

DiffSectionView::Body DiffSectionView::body() const {
    if (m_model.error)
        return Body::error;
    if (m_model.diff && !m_model.diff->summary.files.isEmpty())
        return Body::files;
    return Body::noDiff;
}

QString DiffSectionView::fileCountText() const {
    return countText(m_model.changedFileCount);
}

QString DiffSectionView::additionsText() const {
    return plusText(m_model.diff ? m_model.diff->additions : 0);
}

QString DiffSectionView::deletionsText() const {
    return minusText(m_model.diff ? m_model.diff->deletions : 0);
}

QString DiffSectionView::roleText() const {
    return m_model.role == ObservedRepositoryRole::primary ? QStringLiteral("Primary")
                                                           : QStringLiteral("Observed");
}

qsizetype DiffSectionView::fileCount() const {
    // Only a files body counts files; an error or an empty diff reports zero.
    return body() == Body::files ? m_model.diff->summary.files.size() : 0;
}

void DiffSectionView::relayout() {
    // Two text rows, name with role over the root path, with padding above and below.
    m_headerHeight = padding + std::max(heightOf(nameFont()), heightOf(roleFont())) + headerLineSpacing +
                     heightOf(rootFont()) + padding;
    m_lineHeight = heightOf(lineFont()) + 2 * linePadding;
    m_fileHeaderHeight = 2 * fileHeaderVerticalPadding + std::max(heightOf(numberFont()), symbolSize);
    m_errorLineHeight = heightOf(errorFont());
    m_fileTops.clear();
    m_errorLines.clear();
    m_hintLines.clear();

    // The width never falls below the minimum the owner set, even when the text is narrower.
    int width = std::max(m_minimumContentWidth, 0);
    qint64 height = m_headerHeight;
    switch (body()) {
    case Body::error: {
        m_errorLines = m_model.error->split(u'\n');
        qreal widest = 0;
        for (const QString& line : std::as_const(m_errorLines))
            widest = std::max(widest, m_errorText->width(DiffLineText::displayed(line)));
        width = std::max(width, int(std::ceil(widest)) + 2 * padding);
        height += 2 * padding + int(m_errorLines.size()) * m_errorLineHeight;
        break;
    }
    case Body::files: {
        const ParsedDiff& diff = *m_model.diff;
        qreal widest = 0;
        // Only the parse's widest lines are measured, not every line of the diff.
        for (const ParsedDiff::LineRef& ref : diff.widestLines)
            widest = std::max(widest, m_lineText->width(DiffLineText::displayed(diff.lineText(ref))));
        const int fileWidth = int(std::ceil(widest)) + 2 * padding;
        // The text is padded inside the file box, and the box is inset inside the section: a
        // widest line of 400.2 gives ceil 401 + 20 = 421 for the box, and 441 for the section.
        width = std::max(width, fileWidth + 2 * padding);
        m_fileTops.reserve(diff.files.size());
        qint64 y = m_headerHeight + padding;
        for (const ParsedDiff::File& file : diff.files) {
            m_fileTops.append(y);
            // Each file takes its header, its visible lines and a gap: with a 30-pixel header,
            // 18-pixel lines and 5 lines, the next file starts 30 + 90 + 12 = 132 lower.
            y += m_fileHeaderHeight + qint64(file.visibleCount) * m_lineHeight + fileSpacing;
        }
        // The last file's gap is replaced by the bottom padding.
        height = y - fileSpacing + padding;
        break;
    }
    case Body::noDiff:
        // Prose, not a diff line: the hint wraps at the row's width rather than scroll sideways.
        width = std::max(width, int(std::ceil(advance(noDiffFont(), noDiffTitle()))) + 2 * padding);
        m_hintLines = wrappedLines(hintFont(), noDiffHint(), width - 2 * padding);
        height += 2 * padding + heightOf(noDiffFont()) + noDiffSpacing +
                  int(m_hintLines.size()) * heightOf(hintFont());
        break;
    }
    m_contentWidth = width;
    m_contentHeight = height;
    // The size hint follows the content, so the layout is told it changed.
    updateGeometry();
    updateScrollRange();
    viewport()->update();
}

void DiffSectionView::setVerticalOffset(qint64 offset) {
    // An offset equal to the content height means the section is scrolled wholly past, as for a
    // section above the sight.
    offset = std::clamp<qint64>(offset, 0, m_contentHeight);
    if (offset == m_verticalOffset)
        return;
    m_verticalOffset = offset;
    viewport()->update();
}

QSize DiffSectionView::sizeHint() const {
    // The content height is 64-bit but widget sizes are int, so the hint is capped.
    return {m_contentWidth, int(std::min<qint64>(m_contentHeight, QWIDGETSIZE_MAX))};
}

QSize DiffSectionView::minimumSizeHint() const {
    // Zero, so the section can be given any band, down to none.
    return {0, 0};
}

void DiffSectionView::updateScrollRange() {
    QScrollBar* bar = horizontalScrollBar();
    // The sideways range is the content width beyond the viewport, and zero when the content fits.
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(20);
    bar->setRange(0, std::max(0, m_contentWidth - viewport()->width()));
}

void DiffSectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void DiffSectionView::changeEvent(QEvent* event) {
    // After a font or style change the measurers are rebuilt and every height and width is
    // measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_lineText.emplace(lineFont());
        m_errorText.emplace(errorFont(), false);
        relayout();
    }
    QAbstractScrollArea::changeEvent(event);
}

int DiffSectionView::toViewportY(qint64 y) const {
    // For example an offset of 3,000,000,000 and y 0 give -3,000,000,000, clamped to -2^28: still
    // far above the viewport, and within int.
    return int(std::clamp<qint64>(y - m_verticalOffset, -farAway, farAway));
}

QRect DiffSectionView::fileRect(qsizetype file) const {
    // An index without a file gives an empty rect.
    if (file < 0 || file >= m_fileTops.size())
        return {};
    const qint64 lines = m_model.diff->files[file].visibleCount;
    const qint64 top = m_fileTops[file];
    // From the left inset to the right inset, and from the file's top through its last line,
    // shifted by the sideways scroll.
    return QRect(QPoint(padding - horizontalScrollBar()->value(), toViewportY(top)),
                 QPoint(m_contentWidth - padding - 1 - horizontalScrollBar()->value(),
                        toViewportY(top + m_fileHeaderHeight + lines * m_lineHeight) - 1));
}

qint64 DiffSectionView::linesTop(qsizetype file) const {
    return m_fileTops[file] + m_fileHeaderHeight;
}

// The no-diff notice has no selectable lines.
qint64 DiffSectionView::selectableLineCount() const {
    switch (body()) {
    case Body::error:
        return m_errorLines.size();
    case Body::files:
        return m_model.diff->visibleLineCount;
    case Body::noDiff:
        break;
    }
    return 0;
}

QStringView DiffSectionView::lineText(qint64 ordinal) const {
    if (ordinal < 0 || ordinal >= selectableLineCount())
        return {};
    if (body() == Body::error)
        return m_errorLines[ordinal];
    // Ordinals count the visible lines across all files; lineAt turns one into its file and line.
    return m_model.diff->lineText(m_model.diff->lineAt(ordinal));
}

QString DiffSectionView::selectableLine(qint64 ordinal) const {
    return lineText(ordinal).toString();
}

qint64 DiffSectionView::lineTop(qint64 ordinal) const {
    if (ordinal < 0 || ordinal >= selectableLineCount())
        return -1;
    if (body() == Body::error)
        return m_headerHeight + padding + ordinal * m_errorLineHeight;
    const ParsedDiff::LineRef ref = m_model.diff->lineAt(ordinal);
    // For example a file whose first ordinal is 40, ordinal 43 and 18-pixel lines: its lines' top
    // + 3 × 18 = 54.
    return linesTop(ref.file) + (ordinal - m_model.diff->files[ref.file].firstOrdinal) * m_lineHeight;
}

int DiffSectionView::lineHeight() const {
    // Error text and diff lines use different fonts, so their rows differ in height.
    return body() == Body::error ? m_errorLineHeight : m_lineHeight;
}

QRect DiffSectionView::lineRect(qint64 ordinal) const {
    if (ordinal < 0 || ordinal >= selectableLineCount())
        return {};
    return QRect(padding - horizontalScrollBar()->value(), toViewportY(lineTop(ordinal)),
                 m_contentWidth - 2 * padding, lineHeight());
}

const LineText& DiffSectionView::textOf() const {
    return body() == Body::error ? *m_errorText : *m_lineText;
}

int DiffSectionView::lineX(qint64 ordinal, qsizetype column) const {
    return textX(ordinal, column) - horizontalScrollBar()->value();
}

int DiffSectionView::textX(qint64 ordinal, qsizetype column) const {
    const QStringView text = lineText(ordinal);
    // Diff text is indented two paddings, the file inset and the box's padding; error text only
    // one.
    const qreal left = body() == Body::error ? padding : 2 * padding;
    return int(
        std::round(left + textOf().x(DiffLineText::displayed(text), DiffLineText::columnOf(text, column))));
}

qsizetype DiffSectionView::columnAt(qint64 ordinal, int x) const {
    const QStringView text = lineText(ordinal);
    const qreal left = body() == Body::error ? padding : 2 * padding;
    // displayed and indexAt translate between the raw line and the form that is measured, so the
    // column returned indexes the raw text.
    return DiffLineText::indexAt(text, textOf().columnAt(DiffLineText::displayed(text), x - left));
}

qint64 DiffSectionView::fileOf(qint64 y) const {
    // upper_bound finds the first top above y, and the file before it holds y: with tops 50, 200
    // and 400, y 250 gives file 1, and y 30 gives -1.
    const auto after = std::upper_bound(m_fileTops.cbegin(), m_fileTops.cend(), y);
    return qint64(after - m_fileTops.cbegin()) - 1;
}

DiffSectionView::TextPosition DiffSectionView::positionAt(const QPoint& viewportPoint) const {
    const qint64 count = selectableLineCount();
    if (count == 0)
        return {};
    // The viewport point is turned into content coordinates.
    const int x = viewportPoint.x() + horizontalScrollBar()->value();
    const qint64 y = viewportPoint.y() + m_verticalOffset;
    const TextPosition end{count - 1, lineText(count - 1).size()};
    // A point in the header or above the lines gives the default position.
    if (y < m_headerHeight + padding)
        return {};
    if (body() == Body::error) {
        // At least one pixel, so a zero error line height cannot divide by zero.
        const qint64 index = (y - m_headerHeight - padding) / std::max(1, m_errorLineHeight);
        if (index >= count)
            return end;
        return {index, columnAt(index, x)};
    }
    const qint64 file = fileOf(y);
    if (file < 0)
        return {};
    const ParsedDiff::File& shown = m_model.diff->files[file];
    const qint64 top = linesTop(file);
    // A point on a file's header row snaps to the start of its first line; the min keeps an
    // ordinal past the last line in range.
    if (y < top)
        return {std::min(shown.firstOrdinal, count - 1), 0};
    const qint64 index = (y - top) / m_lineHeight;
    // A point in the gap below a file's lines goes to the end of its last line; a file with no
    // lines before any other gives the default position.
    if (index >= shown.visibleCount) {
        const qint64 last = shown.firstOrdinal + shown.visibleCount - 1;
        return last < 0 ? TextPosition{} : TextPosition{last, lineText(last).size()};
    }
    const qint64 ordinal = shown.firstOrdinal + index;
    return {ordinal, columnAt(ordinal, x)};
}

void DiffSectionView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The painter is shifted by the sideways scroll so drawing uses content x, and the exposed
    // rect is turned into content x to match.
    const int offset = horizontalScrollBar()->value();
    painter.translate(-offset, 0);
    const QRect exposed = event->rect().translated(offset, 0);

    // The section's shape starts at minus the offset; cutting it to the exposed rows keeps its
    // coordinates within what painting can hold.
    const QRectF outline =
        visiblePart(QRectF(0, qreal(-m_verticalOffset), m_contentWidth, qreal(m_contentHeight)), exposed);
    const QPainterPath clip = RoundedPanel::shape(outline, cornerRadius);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(outline, KestrumTheme::terminalBackground());
    // The header is painted only when the exposed rows start above its bottom.
    if (exposed.top() < toViewportY(m_headerHeight))
        paintHeader(painter, exposed);
    switch (body()) {
    case Body::error:
        paintError(painter, exposed);
        break;
    case Body::files:
        paintFiles(painter, exposed);
        break;
    case Body::noDiff:
        paintNoDiff(painter);
        break;
    }
    painter.restore();
    // The outline is stroked after the clip is restored, so its edge is not cut away.
    strokeOutline(painter, outline);
}

void DiffSectionView::paintHeader(QPainter& painter, const QRect&) const {
    // Only ever drawn near the content's top, where its places fit in an int.
    painter.save();
    painter.translate(0, toViewportY(0));
    painter.fillRect(QRect(0, 0, m_contentWidth, m_headerHeight), KestrumTheme::elevatedBackground());
    const QFont role = roleFont();
    // The texts keep to the part in sight, so they read the same wherever the section is scrolled.
    const auto [left, right] = visibleSpan(0, m_contentWidth);
    const qreal countsLeft = drawFromRight(painter, right - padding, 0, m_headerHeight,
                                           {{fileCountText(), countFont(), KestrumTheme::warmPaper()},
                                            {additionsText(), numberFont(), KestrumTheme::worktreeTeal()},
                                            {deletionsText(), numberFont(), KestrumTheme::errorCoral()}});
    // The spacer between the names and the counts keeps the stack's spacing on both sides.
    const qreal available = countsLeft - 2 * headerSpacing - padding - left;
    const int firstLine = std::max(heightOf(nameFont()), heightOf(role));
    const QString roleWord = roleText();
    const qreal roleWidth = advance(role, roleWord);
    // The name shrinks to leave room for the role word, which is drawn at its full width.
    const qreal nameWidth = std::min(advance(nameFont(), m_model.displayName),
                                     std::max<qreal>(0, available - nameRoleSpacing - roleWidth));
    drawElided(painter, nameFont(), KestrumTheme::warmPaper(), left + padding, padding, firstLine,
               m_model.displayName, nameWidth + 1, Qt::ElideRight);
    drawElided(painter, role,
               m_model.role == ObservedRepositoryRole::primary ? KestrumTheme::signalOrange()
                                                               : KestrumTheme::worktreeTeal(),
               left + padding + nameWidth + nameRoleSpacing, padding, firstLine, roleWord, roleWidth + 1,
               Qt::ElideRight);
    drawElided(painter, rootFont(), KestrumTheme::mutedSteel(), left + padding,
               padding + firstLine + headerLineSpacing, heightOf(rootFont()), m_model.rootPath, available,
               Qt::ElideMiddle);
    painter.restore();
}

void DiffSectionView::paintFiles(QPainter& painter, const QRect& exposed) const {
    const ParsedDiff& diff = *m_model.diff;
    // The exposed rows in content places.
    const qint64 exposedTop = m_verticalOffset + exposed.top();
    const qint64 exposedBottom = m_verticalOffset + exposed.bottom();
    // Painting starts at the file holding the exposed top, or the first file when that top is
    // above them all.
    const qint64 first = std::max<qint64>(0, fileOf(exposedTop));
    // Files are visited in order, stopping at the first that starts below the exposed rows.
    for (qint64 file = first; file < m_fileTops.size() && m_fileTops[file] <= exposedBottom; ++file) {
        // fileRect answers in viewport x; it is shifted back because the painter already is.
        const QRect box = fileRect(file).translated(horizontalScrollBar()->value(), 0);
        // A file that ends above the exposed rows has only its gap in sight.
        if (box.bottom() < exposed.top())
            continue;
        const QRectF outline = visiblePart(box, exposed);
        painter.save();
        // Intersected with the section's own rounded clip, so both shapes cut.
        painter.setClipPath(RoundedPanel::shape(outline, cornerRadius), Qt::IntersectClip);
        painter.fillRect(outline, KestrumTheme::terminalBackground());

        // Header row: the symbol, the path cut in the middle, the counts.
        const DiffFile& parsed = diff.summary.files[file];
        const QRect header(box.left(), box.top(), box.width(), m_fileHeaderHeight);
        if (header.intersects(exposed)) {
            painter.fillRect(header, KestrumTheme::elevatedBackground());
            const int rowTop = header.top() + fileHeaderVerticalPadding;
            const int rowHeight = m_fileHeaderHeight - 2 * fileHeaderVerticalPadding;
            const auto [left, right] = visibleSpan(header.left(), header.right() + 1);
            SymbolIcons::paint(painter, QRectF(left + padding, rowTop, symbolSize, rowHeight),
                               QString(Symbol::document), symbolSize, KestrumTheme::mutedSteel());
            const qreal countsLeft =
                drawFromRight(painter, right - padding, rowTop, rowHeight,
                              {{plusText(parsed.additions), numberFont(), KestrumTheme::worktreeTeal()},
                               {minusText(parsed.deletions), numberFont(), KestrumTheme::errorCoral()}});
            const qreal pathLeft = left + padding + symbolSize + headerSpacing;
            drawElided(painter, numberFont(), KestrumTheme::warmPaper(), pathLeft, rowTop, rowHeight,
                       parsed.path, countsLeft - 2 * headerSpacing - pathLeft, Qt::ElideMiddle);
        }

        // The lines in sight, each a band across the file.
        const ParsedDiff::File& shown = diff.files[file];
        const qint64 top = linesTop(file);
        // For example exposed rows 1000 to 1200, lines from 820 and 18-pixel lines: from 180 / 18
        // = 10 to 380 / 18 = 21, capped at the file's last visible line.
        const qint64 from = std::max<qint64>(0, (exposedTop - top) / m_lineHeight);
        const qint64 to = std::min<qint64>(shown.visibleCount - 1, (exposedBottom - top) / m_lineHeight);
        for (qint64 index = from; index <= to; ++index) {
            // lineIndex turns the index among the file's visible lines into the index of the
            // parsed line.
            const qint32 lineIndex = shown.lineIndex(index);
            const DiffLine::Kind kind = parsed.lines.kind(lineIndex);
            const QRect band(box.left(), toViewportY(top + index * m_lineHeight), box.width(), m_lineHeight);
            const QColor background = diffLineBackground(kind);
            if (background.alpha() > 0)
                painter.fillRect(band, background);
            // The selection goes over the line's background and under its text.
            paintSelection(painter, shown.firstOrdinal + index, band);
            painter.setPen(diffLineForeground(kind));
            // An empty line is drawn as one space: nothing to see, the band still shows.
            m_lineText->draw(
                painter, QPointF(box.left() + padding, band.top() + linePadding + m_lineText->ascent()),
                DiffLineText::displayed(parsed.lines.text(lineIndex)), exposed.left(), exposed.right() + 1);
        }
        painter.restore();
        strokeOutline(painter, outline);
    }
}

void DiffSectionView::paintError(QPainter& painter, const QRect& exposed) const {
    for (qint64 index = 0; index < m_errorLines.size(); ++index) {
        // lineRect answers in viewport x; it is shifted back into content x for the shifted
        // painter.
        const QRect band = lineRect(index).translated(horizontalScrollBar()->value(), 0);
        if (band.bottom() < exposed.top() || band.top() > exposed.bottom())
            continue;
        paintSelection(painter, index, band);
        painter.setPen(KestrumTheme::errorCoral());
        m_errorText->draw(painter, QPointF(padding, band.top() + m_errorText->ascent()),
                          DiffLineText::displayed(m_errorLines[index]), exposed.left(), exposed.right() + 1);
    }
}

void DiffSectionView::paintNoDiff(QPainter& painter) const {
    // The title and its wrapped hint sit below the header's padding.
    const int top = toViewportY(m_headerHeight + padding);
    const int titleHeight = heightOf(noDiffFont());
    drawElided(painter, noDiffFont(), KestrumTheme::warmPaper(), padding, top, titleHeight, noDiffTitle(),
               m_contentWidth - 2 * padding, Qt::ElideRight);
    const int hintHeight = heightOf(hintFont());
    int y = top + titleHeight + noDiffSpacing;
    for (const QString& line : m_hintLines) {
        drawElided(painter, hintFont(), KestrumTheme::mutedSteel(), padding, y, hintHeight, line,
                   m_contentWidth - 2 * padding, Qt::ElideRight);
        y += hintHeight;
    }
}

QStringList DiffSectionView::hintLines() const {
    return m_hintLines;
}

void DiffSectionView::paintSelection(QPainter& painter, qint64 ordinal, const QRect& band) const {
    bool lineBreak = false;
    // columns gives the selected span of this line and whether the selection goes on past its end.
    const auto [from, to] = m_selection.columns(ordinal, &lineBreak);
    if (from == to && !lineBreak)
        return;
    // Both edges are in content x, matching the shifted painter.
    const int left = textX(ordinal, from);
    int right = textX(ordinal, to);
    // A selected line break shows as a little room past the line's end.
    if (lineBreak)
        right += int(textOf().width(u" "));
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlphaF(float(selectionOpacity));
    painter.fillRect(QRect(left, band.top(), right - left, band.height()), highlight);
}

void DiffSectionView::mousePressEvent(QMouseEvent* event) {
    if (!m_selection.mousePress(event))
        QAbstractScrollArea::mousePressEvent(event);
}

void DiffSectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_selection.mouseDoubleClick(event))
        QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void DiffSectionView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selection.isDragging())
        return;
    // The pointer is kept in global coordinates so a repeated step can find it again after the
    // list moves this view.
    m_dragPointer = event->globalPosition().toPoint();
    dragStep(false);
}

void DiffSectionView::dragStep(bool repeated) {
    if (!m_selection.isDragging()) {
        m_edgeScroll.stop();
        return;
    }
    // A drag past an edge of the list scrolls the lines towards it, by how far past it the pointer
    // is; a pointer resting there goes on at least a line (or a step sideways) at a time.
    const auto step = [repeated](int distance, int least) {
        // A repeated step with a distance of 3 and a least of 18 moves 18; a step from a move of
        // the mouse uses the distance as it is.
        return repeated && std::abs(distance) < least ? (distance < 0 ? -least : least) : distance;
    };
    const QPoint position = viewport()->mapFromGlobal(m_dragPointer);
    bool pastEdge = false;
    QScrollBar* bar = horizontalScrollBar();
    if (position.x() < 0 || position.x() > viewport()->width()) {
        // Negative past the left edge, positive past the right.
        const int distance = position.x() < 0 ? position.x() : position.x() - viewport()->width();
        bar->setValue(bar->value() + step(distance, bar->singleStep()));
        pastEdge = true;
    }
    if (const QWidget* list = parentWidget()) {
        // This view is only a band of the list, so the upright edges tested are the list's.
        const int y = viewport()->mapTo(list, position).y();
        if (y < 0 || y > list->height()) {
            // The signal carries the pixels to scroll, negative upwards.
            Q_EMIT draggedPastEdge(step(y < 0 ? y : y - list->height(), lineHeight()));
            pastEdge = true;
        }
    }
    // The list may have moved this view: the pointer is found again where it now is.
    m_selection.dragTo(viewport()->mapFromGlobal(m_dragPointer));
    // The edge scroller is told whether the pointer is past an edge.
    m_edgeScroll.follow(pastEdge);
}

void DiffSectionView::mouseReleaseEvent(QMouseEvent* event) {
    m_edgeScroll.stop();
    m_selection.mouseRelease(event);
}

void DiffSectionView::hideEvent(QHideEvent* event) {
    // A drag whose view goes gets no release.
    m_edgeScroll.stop();
    QAbstractScrollArea::hideEvent(event);
}

void DiffSectionView::keyPressEvent(QKeyEvent* event) {
    // Keys the selection handles go no further.
    if (m_selection.keyPress(event))
        return;
    // Sideways keys move the lines; the others scroll the list around the section.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Ignored keys go on to the parent widget.
    event->ignore();
}

void DiffSectionView::contextMenuEvent(QContextMenuEvent* event) {
    m_selection.contextMenu(this, event);
}

void DiffSectionView::wheelEvent(QWheelEvent* event) {
    // The list around the section scrolls, up and down and (with Shift, or a sideways wheel) sideways.
    event->ignore();
}

std::pair<int, int> DiffSectionView::visibleSpan(int left, int right) const {
    // The span of content x in sight: with a sideways offset of 300, a 500-wide viewport and a
    // span of 0 to 900, it is 300 to 800.
    const int offset = horizontalScrollBar()->value();
    return {std::max(left, offset), std::min(right, offset + viewport()->width())};
}

} // namespace kestrum

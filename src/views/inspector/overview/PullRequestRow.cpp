/*
 * Draws and drives a repository's pull request line. setSnapshot chooses between the Link, the
 * warning glyph or nothing, and hides the whole row when neither applies. Link is a custom-painted
 * button whose layout comes from font metrics. fixedWidth sums every part but the title, titleRect
 * gives the title what is left, and showsStats drops the figures when the width cannot hold them
 * beside an ellipsis. paintEvent walks left to right along the same widths, so sizeHint, titleRect
 * and painting must agree. Hover can be set only while the link opens its address.
 */
#include "views/inspector/overview/PullRequestRow.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"
#include "views/kit/SymbolGlyph.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

// Whole pixels that hold the text: a rounded-down width would cut its last letter.
int advance(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// Insets, gaps and sizes in pixels, shared by fixedWidth, titleRect and paintEvent, so changing
// one moves measuring and painting together.
constexpr int horizontalInset = 4;
constexpr int verticalInset = 2;
constexpr int spacing = 6;
constexpr int statusSymbolSize = 10;
constexpr int arrowSize = 9;
constexpr qreal cornerRadius = 4;

// Each part's font is built in one place so measuring and painting use the same metrics.
QFont numberFont() {
    return KestrumFonts::monospaced(10, QFont::DemiBold);
}

QFont titleFont() {
    return KestrumFonts::system(10, QFont::Medium);
}

QFont statsFont() {
    return KestrumFonts::monospaced(9, QFont::DemiBold);
}

} // namespace

PullRequestRow::PullRequestRow(QWidget* parent)
    : QWidget(parent), m_link(new Link), m_warning(new SymbolGlyph(Symbol::warning, 10)) {
    // A fixed vertical policy holds the row at its hint height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_warning->setColor(KestrumTheme::waitingAmber());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_link);
    row->addWidget(m_warning);
    // The stretch keeps the link or warning at the left instead of spreading them.
    row->addStretch(1);
    m_link->hide();
    m_warning->hide();
    // The row starts hidden, taking no space, until a snapshot calls for a link or a warning.
    hide();
}

void PullRequestRow::setSnapshot(const PullRequestSnapshot& snapshot) {
    m_snapshot = snapshot;
    const bool link = hasPullRequest(snapshot);
    // The warning shows only without a pull request; an error that comes with a complete pull
    // request is not shown.
    const bool warning = !link && snapshot.error.has_value();
    if (link) {
        // Number, title and url are all present here, because hasPullRequest checked each
        // optional.
        m_link->setPullRequest(*snapshot.number, *snapshot.title, *snapshot.url, snapshot.status,
                               statsLabel(snapshot));
    }
    // An empty help text and name clear the previous error when the warning goes away.
    setPlainToolTip(*m_warning, warning ? *snapshot.error : QString());
    // Read out, the symbol says what went wrong.
    m_warning->setAccessibleName(warning ? *snapshot.error : QString());
    m_link->setVisible(link);
    m_warning->setVisible(warning);
    setVisible(link || warning);
}

QString PullRequestRow::statsLabel(const PullRequestSnapshot& snapshot) {
    // For example, 1 changed file, 10 additions and 2 deletions give "1 file +10 −2"; zero files
    // takes the plural. The minus is U+2212, not a hyphen.
    return QString::number(snapshot.changedFiles) +
           (snapshot.changedFiles == 1 ? QStringLiteral(" file +") : QStringLiteral(" files +")) +
           QString::number(snapshot.additions) + u" \u2212" + QString::number(snapshot.deletions);
}

bool PullRequestRow::isWebAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http";
}

bool PullRequestRow::hasPullRequest(const PullRequestSnapshot& snapshot) {
    return snapshot.number && snapshot.title && snapshot.url;
}

bool PullRequestRow::hasLink(const PullRequestSnapshot& snapshot) {
    return hasPullRequest(snapshot) && isWebAddress(*snapshot.url);
}

QString PullRequestRow::unopenableHelp(const QUrl& url) {
    // The encoded form shows the address with unsafe characters percent-escaped, so hidden
    // characters cannot disguise it in the help.
    return QStringLiteral("Not opened: only web (http and https) addresses open from here.\n") +
           QString::fromUtf8(url.toEncoded());
}

QString PullRequestRow::statusSymbol(std::optional<PullRequestStatus> status) {
    // A missing status counts as unknown and falls through to the question mark.
    switch (status.value_or(PullRequestStatus::unknown)) {
    case PullRequestStatus::open:
        return Symbol::circle;
    case PullRequestStatus::draft:
        return Symbol::pencilCircle;
    case PullRequestStatus::closed:
        return Symbol::xmarkCircle;
    case PullRequestStatus::merged:
        return Symbol::checkmarkCircle;
    case PullRequestStatus::unknown:
        break;
    }
    return Symbol::questionmarkCircle;
}

QColor PullRequestRow::statusColor(std::optional<PullRequestStatus> status) {
    // Draft and unknown share the muted colour below.
    switch (status.value_or(PullRequestStatus::unknown)) {
    case PullRequestStatus::open:
        return KestrumTheme::worktreeTeal();
    case PullRequestStatus::closed:
        return KestrumTheme::errorCoral();
    case PullRequestStatus::merged:
        return KestrumTheme::signalOrange();
    case PullRequestStatus::draft:
    case PullRequestStatus::unknown:
        break;
    }
    return KestrumTheme::mutedSteel();
}

PullRequestRow::Link::Link(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // m_opens is checked at click time, so a link switched to a non-web address ignores clicks
    // without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_opens)
            QDesktopServices::openUrl(m_url);
    });
}

void PullRequestRow::Link::setPullRequest(qint64 number, const QString& title, const QUrl& url,
                                          std::optional<PullRequestStatus> status, const QString& stats) {
    const QString numberText = u'#' + QString::number(number);
    // Identical data returns early, skipping tooltip, geometry and repaint work on every refresh
    // pass.
    if (numberText == m_number && title == m_title && url == m_url && status == m_status && stats == m_stats)
        return;
    m_number = numberText;
    m_title = title;
    m_url = url;
    m_status = status;
    m_stats = stats;
    m_opens = isWebAddress(url);
    if (m_opens) {
        setCursor(Qt::PointingHandCursor);
        setPlainToolTip(*this, QString::fromUtf8(url.toEncoded()));
    } else {
        unsetCursor();
        // Clears any hover tint left from when the previous address opened.
        setHovering(false);
        setPlainToolTip(*this, unopenableHelp(url));
    }
    setAccessibleName(m_number + u' ' + title);
    // The number, title and figures change the size hint, so the layout is told to ask again.
    updateGeometry();
    update();
}

QString PullRequestRow::Link::shownTitle() const {
    // One line: a line break in a title shows as a space.
    QString line = m_title;
    // "\r" is replaced too, so Windows line endings leave no stray break.
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    return QFontMetrics(titleFont()).elidedText(line, Qt::ElideRight, titleRect().width());
}

// For example, with "#12" 14 px wide, no figures and no arrow: 4+4 insets + 10 symbol + 6 + 14 + 6
// = 44. Figures add a gap plus their width, and the arrow adds 6 + 9.
int PullRequestRow::Link::fixedWidth(bool withStats) const {
    return 2 * horizontalInset + statusSymbolSize + spacing + advance(numberFont(), m_number) + spacing +
           (withStats ? spacing + advance(statsFont(), m_stats) : 0) + (m_opens ? spacing + arrowSize : 0);
}

bool PullRequestRow::Link::showsStats() const {
    // In a card too narrow for them beside a cut title, the figures give way whole rather than cut.
    return width() >= fixedWidth(true) + QFontMetrics(titleFont()).horizontalAdvance(QStringLiteral("…"));
}

QSize PullRequestRow::Link::sizeHint() const {
    // The height is the tallest of the three fonts and the symbol, plus the inset above and below.
    const int height = std::max({QFontMetrics(numberFont()).height(), QFontMetrics(titleFont()).height(),
                                 QFontMetrics(statsFont()).height(), statusSymbolSize});
    // The preferred width fits the whole title and the figures.
    return {fixedWidth(true) + advance(titleFont(), m_title), height + 2 * verticalInset};
}

QSize PullRequestRow::Link::minimumSizeHint() const {
    // The minimum drops the figures and leaves the title a single ellipsis; showsStats uses the
    // same sum with the figures kept.
    return {fixedWidth(false) + QFontMetrics(titleFont()).horizontalAdvance(QStringLiteral("…")),
            sizeHint().height()};
}

QRect PullRequestRow::Link::titleRect() const {
    const int left = horizontalInset + statusSymbolSize + spacing + advance(numberFont(), m_number) + spacing;
    // The title starts after the symbol, number and their gaps, where paintEvent puts it. Its
    // width is whatever fixedWidth leaves, clamped at zero.
    return {left, 0, std::max(0, width() - fixedWidth(showsStats())), height()};
}

void PullRequestRow::Link::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = statusColor(m_status);
    if (m_hovering) {
        // The hover panel is the status colour at 12% fill and 28% edge.
        RoundedPanel::paint(painter, rect(), cornerRadius, KestrumTheme::withOpacity(color, 0.12),
                            KestrumTheme::withOpacity(color, 0.28));
    }
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    int x = horizontalInset;
    SymbolIcons::paint(painter, QRectF(x, 0, statusSymbolSize, height()), statusSymbol(m_status),
                       statusSymbolSize, color);
    x += statusSymbolSize + spacing;

    painter.setFont(numberFont());
    painter.setPen(color);
    const int numberWidth = advance(numberFont(), m_number);
    painter.drawText(QRect(x, 0, numberWidth, height()), flags, m_number);

    const QRect title = titleRect();
    QFont titleShown = titleFont();
    painter.setFont(titleShown);
    painter.setPen(KestrumTheme::withOpacity(KestrumTheme::warmPaper(), 0.82));
    const QString shown = shownTitle();
    painter.drawText(title, flags, shown);
    if (m_hovering) {
        // The underline in the status colour, not the text's.
        const QFontMetrics metrics(titleShown);
        // Centres the font's line box in the title rect and adds the ascent to find the baseline.
        // The underline sits at least one pixel below it.
        const int baseline = title.top() + (title.height() - metrics.height()) / 2 + metrics.ascent();
        const int y = baseline + std::max(1, metrics.underlinePos());
        painter.setPen(QPen(color, std::max(1, metrics.lineWidth())));
        // The line spans only the drawn text, so a short title gets a short underline. The 0.5
        // offset lands a one-pixel line on a single pixel row.
        painter.drawLine(QPointF(title.left(), y + 0.5),
                         QPointF(title.left() + metrics.horizontalAdvance(shown), y + 0.5));
    }

    // QRect::right is left + width − 1, so +1 reaches the title's end before the gap.
    x = title.right() + 1 + spacing;
    if (showsStats()) {
        painter.setFont(statsFont());
        painter.setPen(KestrumTheme::mutedSteel());
        const int statsWidth = advance(statsFont(), m_stats);
        painter.drawText(QRect(x, 0, statsWidth, height()), flags, m_stats);
        x += statsWidth + spacing;
    }

    // Only a link that opens draws the arrow; its width was counted in fixedWidth under the same
    // condition.
    if (m_opens)
        SymbolIcons::paint(painter, QRectF(x, 0, arrowSize, height()), Symbol::openExternal, arrowSize,
                           m_hovering ? color : KestrumTheme::mutedSteel());
}

void PullRequestRow::Link::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void PullRequestRow::Link::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void PullRequestRow::Link::hideEvent(QHideEvent* event) {
    // Gone from under the pointer: no leave event follows. Qt puts the cursor back by itself.
    setHovering(false);
    QAbstractButton::hideEvent(event);
}

void PullRequestRow::Link::setHovering(bool hovering) {
    // A link that does not open never shows hover, whatever the pointer does.
    hovering = hovering && m_opens;
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    update();
}

} // namespace kestrum

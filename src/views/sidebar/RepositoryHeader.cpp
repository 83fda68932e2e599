/*
 * Paints a repository's header row and keeps its accessibility data in step with a small model.
 * setModel compares the new model with the one shown and updates the accessible name, tooltip,
 * expanded/collapsed announcement, help text and painting only for the fields that changed; the
 * first call does all of them. Layout constants fix the height and minimum width without measuring
 * text. resizeEvent pins the create-task button to the right end, and paintEvent draws the
 * chevron, box and elided name inside labelRect, which is also the only region that counts as a
 * click.
 */
#include "views/sidebar/RepositoryHeader.h"

#include "platform/SymbolIcons.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"

#include <QMargins>
#include <QPainter>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int headerSpacing = 8;
constexpr int chevronSize = 10;
constexpr QSize chevronFrame(14, 22);
constexpr QMargins headerPadding(8, 5, 8, 5);
constexpr int boxSize = 12;
constexpr int nameSize = 13;
constexpr int plusFrame = 20;
constexpr int plusSize = 13;
constexpr qreal focusRadius = 6;

QFont nameFont() {
    return KestrumFonts::system(nameSize, QFont::DemiBold);
}

} // namespace

RepositoryHeader::RepositoryHeader(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("repositoryHeader"));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_createTask = new PlainButton(this);
    m_createTask->setObjectName(QStringLiteral("createTask"));
    m_createTask->setSymbol(Symbol::plus, plusSize);
    m_createTask->setFixedSize(plusFrame, plusFrame);
}

void RepositoryHeader::setModel(const RepositoryHeaderModel& model) {
    // An identical model is ignored only after the first call; before that, even a default-equal
    // model is applied.
    if (m_shown && model == m_model)
        return;
    const RepositoryHeaderModel before = std::exchange(m_model, model);
    // first is true exactly once: exchange returns the old false and leaves true behind.
    const bool first = !std::exchange(m_shown, true);
    // Each change announces itself to accessibility and tooltips: only real ones.
    if (first || model.name != before.name)
        setAccessibleName(model.name);
    if (first || model.isCollapsed != before.isCollapsed) {
        setPlainToolTip(*this, model.isCollapsed ? QStringLiteral("Expand repository")
                                                 : QStringLiteral("Collapse repository"));
        // Both flags are marked because a toggle flips expanded and collapsed together.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        announceStateChange(*this, changed);
    }
    m_createTask->setEnabled(model.canCreateTask);
    if (first || model.createTaskHelp != before.createTaskHelp)
        m_createTask->setHelp(model.createTaskHelp);
    // Only the name and the collapse state are painted here; help text and the button's enabled
    // state need no repaint of the header.
    if (first || model.name != before.name || model.isCollapsed != before.isCollapsed)
        update();
}

QAccessible::State RepositoryHeader::accessibleState() const {
    QAccessible::State state;
    state.expandable = true;
    state.expanded = !m_model.isCollapsed;
    state.collapsed = m_model.isCollapsed;
    return state;
}

int RepositoryHeader::fixedHeight() {
    // 5 + 22 + 5 = 32 pixels for every header.
    return headerPadding.top() + chevronFrame.height() + headerPadding.bottom();
}

int RepositoryHeader::minimumWidth() {
    // 8 + 14 + 8 + 12 + 8 + 20 + 8 = 78 pixels: padding, chevron, gap, box, gap, plus button,
    // padding, which leaves zero width for the name.
    return headerPadding.left() + chevronFrame.width() + headerSpacing + boxSize + headerSpacing + plusFrame +
           headerPadding.right();
}

QSize RepositoryHeader::minimumSizeHint() const {
    return {minimumWidth(), fixedHeight()};
}

void RepositoryHeader::resizeEvent(QResizeEvent*) {
    // The plus button sits 8 pixels in from the right edge and is centred vertically; at the
    // 32-pixel height its top is (32 - 20) / 2 = 6.
    m_createTask->move(width() - headerPadding.right() - plusFrame, (height() - plusFrame) / 2);
}

void RepositoryHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect label = labelRect();
    const QColor text = palette().color(QPalette::WindowText);
    SymbolIcons::paint(painter, QRectF(QPointF(label.left(), label.top()), chevronFrame),
                       m_model.isCollapsed ? Symbol::chevronRight : Symbol::chevronDown, chevronSize, text);
    int x = label.left() + chevronFrame.width() + headerSpacing;
    SymbolIcons::paint(painter, QRectF(x, label.top(), boxSize, label.height()), Symbol::shippingBox, boxSize,
                       KestrumTheme::signalOrange());
    x += boxSize + headerSpacing;
    const QFont font = nameFont();
    painter.setFont(font);
    painter.setPen(text);
    // QRect::right() is inclusive, so +1 gives the exclusive edge; the width is clamped at zero
    // when the row is narrower than the minimum width.
    const int available = std::max(0, label.right() + 1 - x);
    // One line: a line break in the name shows as a space.
    painter.drawText(QRect(x, label.top(), available, label.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(m_model.name, Qt::ElideRight, available));
    if (FocusRing::shows(*this))
        FocusRing::paint(painter, QRectF(rect()), focusRadius);
}

QRect RepositoryHeader::labelRect() const {
    const QRect inner = rect().marginsRemoved(headerPadding);
    // The label stops one spacing short of the plus button, so a click on the button or the gap
    // before it does not toggle the section.
    return inner.adjusted(0, 0, -(plusFrame + headerSpacing), 0);
}

} // namespace kestrum

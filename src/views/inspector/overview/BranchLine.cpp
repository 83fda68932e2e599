/*
 * Places the branch, the count label and the "View changes" button by hand, without a layout.
 * measure() caches the width of each form: the whole count text and the number alone, and the
 * button with text and with its symbol only. layOut() gives up width in a fixed order: first the
 * button's text, then the count's words, and last the branch, which gets what remains between its
 * minimum and its whole width. sizeHint() reports the whole forms and minimumSizeHint() the short
 * ones. Every setter that changes a width calls updateGeometry() and layOut().
 */
#include "views/inspector/overview/BranchLine.h"

#include "platform/SymbolIcons.h"
#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/CopyableInlineValue.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"

#include <algorithm>

namespace kestrum {

BranchLine::BranchLine(QWidget* parent)
    : QWidget(parent), m_branch(new CopyableInlineValue(Symbol::branch, this)),
      m_changed(new PlainLabel(QString(), KestrumFonts::system(10, QFont::Medium), KestrumTheme::mutedSteel(),
                               this)),
      m_viewChanges(new PlainButton(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_branch->setValueColor(KestrumTheme::withOpacity(KestrumTheme::warmPaper(), 0.82));
    m_branch->copyButton().setAccessibleLabel(QStringLiteral("Copy Branch"));
    m_viewChanges->setText(QStringLiteral("View changes"));
    m_viewChanges->setFont(KestrumFonts::system(10, QFont::DemiBold));
    m_viewChanges->setSymbol(Symbol::arrowRightCircle, 10);
    m_viewChanges->setColor(KestrumTheme::worktreeTeal());
    m_viewChanges->setHelp(QStringLiteral("Show this repository in Changes"));
    m_viewChanges->setFocusPolicy(Qt::TabFocus);
    // m_changedNumber starts empty, so "0" always differs from it and measure() runs, filling
    // m_widths before the first layout.
    setChangedCount(0);
}

void BranchLine::setBranch(const QString& branch) {
    // Compares against the copied value, which is the whole branch name.
    if (m_branch->copiedValue() == branch)
        return;
    m_branch->setValue(branch, branch);
    updateGeometry();
    layOut();
}

void BranchLine::setChangedCount(qint64 count) {
    const QString number = QString::number(count);
    // The color is set before the early return, so it still follows the count when the number text
    // is unchanged.
    m_changed->setTextColor(count > 0 ? KestrumTheme::waitingAmber() : KestrumTheme::mutedSteel());
    if (number == m_changedNumber)
        return;
    m_changedNumber = number;
    m_changedText = number + QStringLiteral(" changed");
    m_changed->setAccessibleName(m_changedText);
    measure();
}

void BranchLine::setViewChangesShown(bool shown) {
    // isHidden() differing from `shown` means the button is already as asked, so nothing is laid
    // out again.
    if (m_viewChanges->isHidden() != shown)
        return;
    m_viewChanges->setVisible(shown);
    updateGeometry();
    layOut();
}

void BranchLine::measure() {
    // Each form as the widgets themselves size it; layOut() picks the forms the width allows.
    m_changed->setText(m_changedText);
    m_widths.changed = m_changed->sizeHint().width();
    // Leaves the number in the label only until layOut() below sets the form the width allows.
    m_changed->setText(m_changedNumber);
    m_widths.changedNumber = m_changed->sizeHint().width();
    const Qt::ToolButtonStyle style = m_viewChanges->toolButtonStyle();
    m_viewChanges->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_widths.viewChanges = m_viewChanges->sizeHint().width();
    m_viewChanges->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_widths.viewChangesSymbol = m_viewChanges->sizeHint().width();
    // Restores the style layOut() had chosen, so measuring does not change what is drawn.
    m_viewChanges->setToolButtonStyle(style);
    updateGeometry();
    layOut();
}

int BranchLine::widthWith(int branch, int changed, int viewChanges) const {
    // A hidden button adds neither its width nor its spacing.
    return branch + spacing + changed + (m_viewChanges->isHidden() ? 0 : spacing + viewChanges);
}

QSize BranchLine::sizeHint() const {
    int height = std::max(m_branch->sizeHint().height(), m_changed->sizeHint().height());
    if (!m_viewChanges->isHidden())
        height = std::max(height, m_viewChanges->sizeHint().height());
    return {widthWith(m_branch->sizeHint().width(), m_widths.changed, m_widths.viewChanges), height};
}

QSize BranchLine::minimumSizeHint() const {
    return {widthWith(m_branch->minimumSizeHint().width(), m_widths.changedNumber, m_widths.viewChangesSymbol),
            sizeHint().height()};
}

void BranchLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void BranchLine::layOut() {
    const int available = width();
    const int branchWhole = m_branch->sizeHint().width();
    int changed = m_widths.changed;
    int viewChanges = m_widths.viewChanges;
    // Example: at 200 wide with branch 120, count 70 or 10, and button 90 or 20, the whole forms
    // need 296 and the symbol-only button 226. The number-only count then needs 166, which fits.
    if (widthWith(branchWhole, changed, viewChanges) > available)
        viewChanges = m_widths.viewChangesSymbol;
    if (widthWith(branchWhole, changed, viewChanges) > available)
        changed = m_widths.changedNumber;

    const bool wholeCount = changed == m_widths.changed;
    m_changed->setText(wholeCount ? m_changedText : m_changedNumber);
    // Cut to its number, the count says the rest on hover.
    setPlainToolTip(*m_changed, wholeCount ? QString() : m_changedText);
    m_viewChanges->setToolButtonStyle(viewChanges == m_widths.viewChanges ? Qt::ToolButtonTextBesideIcon
                                                                          : Qt::ToolButtonIconOnly);

    // Clamped, so the branch never gets less than its minimum or more than its whole width. In the
    // example, 200 - 38 = 162 is clamped to 120.
    const int branch =
        std::clamp(available - widthWith(0, changed, viewChanges), m_branch->minimumSizeHint().width(), branchWhole);
    int x = 0;
    // Centers each widget vertically at its own hint height and moves x past it and the spacing.
    const auto place = [&](QWidget& widget, int widgetWidth) {
        const int widgetHeight = widget.sizeHint().height();
        widget.setGeometry(x, (height() - widgetHeight) / 2, widgetWidth, widgetHeight);
        x += widgetWidth + spacing;
    };
    place(*m_branch, branch);
    place(*m_changed, changed);
    if (!m_viewChanges->isHidden())
        place(*m_viewChanges, viewChanges);
}

} // namespace kestrum

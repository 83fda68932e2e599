/*
 * Lays out one repository group: a title line of role symbol, elided name, actions menu and role
 * badge, then worktree name, branch line, pull request, folder path and Git error, with a
 * separator at the bottom. setGroup copies the group and pushes its fields into each child; the
 * view-changes button and the menu's choices are forwarded as the row's own signals, with
 * showChangesRequested carrying the stored group id. fitTitleLine runs after each setGroup and
 * each resize and hides the badge when the name would be left too little width.
 */
#include "views/inspector/overview/ObservedRepositoryRow.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "views/inspector/overview/BranchLine.h"
#include "views/inspector/overview/CardSeparator.h"
#include "views/inspector/overview/CopyButton.h"
#include "views/inspector/overview/CopyableInlineValue.h"
#include "views/inspector/overview/PathDisplay.h"
#include "views/inspector/overview/PullRequestRow.h"
#include "views/inspector/overview/RepositoryActionsMenu.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"
#include "views/kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int titleSpacing = 8;

QColor roleColor(ObservedRepositoryRole role) {
    // Orange for the primary role, teal for any other.
    return role == ObservedRepositoryRole::primary ? KestrumTheme::signalOrange()
                                                   : KestrumTheme::worktreeTeal();
}

// Returns a layout with no parent; the caller nests it.
QHBoxLayout* line(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// The role as a tinted capsule.
class ObservedRepositoryRow::Badge : public QWidget {
public:
    Badge() {
        setFont(KestrumFonts::system(9, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setRole(ObservedRepositoryRole role) {
        // Geometry is updated because the badge's width follows its text.
        m_role = role;
        setAccessibleName(roleBadge(role));
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // Text width plus 7 px on each side, line height plus 4 px above and below.
        return {fontMetrics().horizontalAdvance(roleBadge(m_role)) + 2 * 7, fontMetrics().height() + 2 * 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = roleColor(m_role);
        // The capsule is the role colour at 12% opacity; the text takes the full colour.
        painter.fillPath(RoundedPanel::capsule(rect()), KestrumTheme::withOpacity(color, 0.12));
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, roleBadge(m_role));
    }

private:
    // Primary until setRole is first called.
    ObservedRepositoryRole m_role = ObservedRepositoryRole::primary;
};

ObservedRepositoryRow::ObservedRepositoryRow(AppState& state, QWidget* parent)
    : QWidget(parent), m_roleSymbol(new SymbolGlyph(Symbol::scope, 12)),
      m_name(new ElidedLabel(Qt::ElideMiddle)), m_actions(new RepositoryActionsMenu(state)),
      m_badge(new Badge), m_worktree(new CopyableInlineValue(Symbol::taskPath)),
      m_branch(new BranchLine), m_pullRequest(new PullRequestRow), m_folder(new CopyableInlineValue),
      m_error(new PlainLabel(QString(), KestrumFonts::system(10), KestrumTheme::errorCoral())),
      m_separator(new CardSeparator) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_name->setFont(KestrumFonts::system(12, QFont::DemiBold));
    m_worktree->setValueColor(KestrumTheme::mutedSteel());
    m_folder->setValueColor(KestrumTheme::mutedSteel());
    m_worktree->copyButton().setAccessibleLabel(QStringLiteral("Copy Worktree Name"));
    m_folder->copyButton().setAccessibleLabel(QStringLiteral("Copy Path"));
    // Error texts are for copying into a search or a report; two lines show, the rest is selected
    // and copied with them.
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Capped at two line spacings, so a long error never makes the row taller than that.
    m_error->setMaximumHeight(2 * m_error->fontMetrics().lineSpacing());
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* title = line(titleSpacing);
    title->addWidget(m_roleSymbol);
    title->addWidget(m_name, 1);
    title->addWidget(m_actions);
    title->addWidget(m_badge);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);
    content->addLayout(title);
    // Left-aligned, the copyable values keep their own width instead of spanning the row.
    content->addWidget(m_worktree, 0, Qt::AlignLeft);
    content->addWidget(m_branch);
    content->addWidget(m_pullRequest);
    content->addWidget(m_folder, 0, Qt::AlignLeft);
    content->addWidget(m_error);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(content);
    column->addWidget(m_separator);

    connect(&m_branch->viewChangesButton(), &QAbstractButton::clicked, this,
            [this] { Q_EMIT showChangesRequested(m_group.id); });
    connect(m_actions, &RepositoryActionsMenu::hideChosen, this, &ObservedRepositoryRow::hideRequested);
    connect(m_actions, &RepositoryActionsMenu::stopObservingChosen, this,
            &ObservedRepositoryRow::stopObservingRequested);
}

QString ObservedRepositoryRow::roleBadge(ObservedRepositoryRole role) {
    return role == ObservedRepositoryRole::primary ? QStringLiteral("Primary") : QStringLiteral("Observed");
}

QString ObservedRepositoryRow::branchText(const GitSnapshot& git) {
    // A row with no branch name shows a dash.
    return git.branch.isEmpty() ? QStringLiteral("\u2014") : git.branch;
}

void ObservedRepositoryRow::setGroup(const RepositoryGitGroup& group, bool showWorktreeName) {
    m_group = group;
    const QColor color = roleColor(group.role);
    m_roleSymbol->setName(group.role == ObservedRepositoryRole::primary ? Symbol::scope
                                                                        : Symbol::shippingBox);
    m_roleSymbol->setColor(color);
    // The repository name is preferred; the group's name stands in when it is empty.
    m_name->setText(group.repositoryName.isEmpty() ? group.name : group.repositoryName);
    if (accessibleName() != m_name->text())
        setAccessibleName(m_name->text());
    m_actions->setGroup(group.root, group.role);
    m_badge->setRole(group.role);
    fitTitleLine();

    m_worktree->setVisible(showWorktreeName);
    // Set only while shown, so a hidden worktree value keeps its old text.
    if (showWorktreeName)
        m_worktree->setValue(group.worktreeName, group.worktreeName);

    m_branch->setBranch(branchText(group.git));
    const qint64 changed = group.git.dirtyFileCount;
    m_branch->setChangedCount(changed);
    // The button shows with changed files or with a Git error, even at zero changes.
    m_branch->setViewChangesShown(changed > 0 || group.git.error.has_value());

    m_pullRequest->setSnapshot(group.pullRequest);

    const QString path = urlPath(group.root);
    m_folder->setValue(compactPathDisplay(path), path);

    m_error->setVisible(group.git.error.has_value());
    // With no error the label is hidden and its text cleared.
    m_error->setText(group.git.error.value_or(QString()));
}

void ObservedRepositoryRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTitleLine();
}

void ObservedRepositoryRow::fitTitleLine() {
    // The row is read by its name. In a card too narrow for a readable name beside the badge, the
    // badge gives way: the role symbol's shape and colour tell the role too.
    constexpr int readableName = 64;
    // Three gaps separate the four title items.
    const int others = m_roleSymbol->sizeHint().width() + m_actions->sizeHint().width() +
                       m_badge->sizeHint().width() + 3 * titleSpacing;
    // Hint widths count even while the badge is hidden, so the choice does not flip back and
    // forth. In a 180 px row with 128 px of others, a long name gets 52 px, under 64, and the
    // badge goes; a 40 px name needs only 40 and keeps it.
    m_badge->setVisible(width() - others >= std::min(m_name->sizeHint().width(), readableName));
}

void ObservedRepositoryRow::setSeparatorBelow(bool shown) {
    m_separator->setVisible(shown);
}

bool ObservedRepositoryRow::hasSeparatorBelow() const {
    // Reads the widget's own flag, so it answers the same whether or not the row is on screen.
    return !m_separator->isHidden();
}

CopyableInlineValue& ObservedRepositoryRow::branchLine() const {
    return m_branch->branch();
}

PlainLabel& ObservedRepositoryRow::changedLabel() const {
    return m_branch->changedLabel();
}

PlainButton& ObservedRepositoryRow::viewChangesButton() const {
    return m_branch->viewChangesButton();
}

QString ObservedRepositoryRow::shownName() const {
    return m_name->shownText();
}

bool ObservedRepositoryRow::showsBadge() const {
    // Reads the badge's own flag, as set by fitTitleLine, whether or not the row is on screen.
    return !m_badge->isHidden();
}

QString ObservedRepositoryRow::displayName() const {
    return m_name->text();
}

} // namespace kestrum

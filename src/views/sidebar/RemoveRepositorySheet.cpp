#include "views/sidebar/RemoveRepositorySheet.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/kit/WindowRefresh.h"
#include "views/sidebar/SymbolImage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int padding = 22;
constexpr int warningSize = 12;

} // namespace

QString RemoveRepositorySheet::activeSessionWarning(qsizetype count) {
    return QString::number(count) + u" active " + (count == 1 ? u"session" : u"sessions") +
           u" will be terminated.";
}

QString RemoveRepositorySheet::removalSummary(const QString& repositoryName, bool removeManagedWorktrees) {
    return u"Kestrum will unregister " + repositoryName +
           (removeManagedWorktrees
                ? u", remove its session history, and delete clean managed task worktrees. Branches are "
                  u"preserved."
                : u" and remove its session history. Local checkout folders and managed worktrees stay on "
                  u"disk.");
}

RemoveRepositorySheet::RemoveRepositorySheet(AppState& state, WindowRefresh& refresh,
                                             const QUuid& repositoryId, QWidget* parent)
    : QDialog(parent), m_state(state) {
    m_repository.id = repositoryId;
    setObjectName(QStringLiteral("removeRepositorySheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Remove Repository"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(5);
    auto* title = new PlainLabel(QStringLiteral("Remove Repository"), this);
    title->setFont(KestrumFonts::system(18, QFont::Bold));
    header->addWidget(title);
    m_name = new ElidedLabel(Qt::ElideMiddle, this);
    m_name->setObjectName(QStringLiteral("removeRepositoryName"));
    m_name->setFont(KestrumFonts::monospaced(12));
    m_name->setTextColor(KestrumTheme::mutedSteel());
    header->addWidget(m_name);
    column->addLayout(header);

    m_warningRow = new QWidget(this);
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    const QFont warningFont = KestrumFonts::system(warningSize);
    auto* symbol = new SymbolImage(Symbol::warningFilled, warningSize,
                                   QSize(warningSize + 2, QFontMetrics(warningFont).height()), m_warningRow);
    symbol->setColor(KestrumTheme::errorCoral());
    warning->addWidget(symbol, 0, Qt::AlignTop);
    m_warning = new PlainLabel({}, warningFont, KestrumTheme::errorCoral(), m_warningRow);
    m_warning->setObjectName(QStringLiteral("activeSessionWarning"));
    m_warning->setWordWrap(true);
    warning->addWidget(m_warning, 1);
    column->addWidget(m_warningRow);

    m_deleteWorktrees = new QCheckBox(QStringLiteral("Delete managed task worktrees"), this);
    m_deleteWorktrees->setObjectName(QStringLiteral("deleteManagedWorktrees"));
    column->addWidget(m_deleteWorktrees);

    m_summary = new PlainLabel({}, KestrumFonts::system(11), KestrumTheme::mutedSteel(), this);
    m_summary->setObjectName(QStringLiteral("removalSummary"));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);

    m_reason = new PlainLabel({}, KestrumFonts::system(11), KestrumTheme::errorCoral(), this);
    m_reason->setObjectName(QStringLiteral("removalBlockReason"));
    m_reason->setWordWrap(true);
    column->addWidget(m_reason);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelRemoveRepository"));
    buttons->addWidget(m_cancel);
    m_remove = new ProminentButton({}, this);
    m_remove->setObjectName(QStringLiteral("removeRepositoryButton"));
    m_remove->setDestructive(true);
    buttons->addWidget(m_remove);
    column->addLayout(buttons);
    // No button answers Return: a dialog's push buttons would otherwise press on it.
    for (QPushButton* button : {m_cancel, static_cast<QPushButton*>(m_remove)}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_remove, &QAbstractButton::clicked, this, &RemoveRepositorySheet::remove);
    connect(m_deleteWorktrees, &QCheckBox::toggled, this, &RemoveRepositorySheet::updateContent);
    connect(&refresh, &WindowRefresh::pass, this, &RemoveRepositorySheet::refreshFromState);
    refreshFromState();
}

void RemoveRepositorySheet::remove() {
    const bool removeManagedWorktrees = m_deleteWorktrees->isChecked();
    const bool terminateActiveSessions = !m_state.activeSessions(m_repository).isEmpty();
    m_state.removeRepository(m_repository, removeManagedWorktrees, terminateActiveSessions);
    accept();
}

void RemoveRepositorySheet::refreshFromState() {
    const auto& repositories = m_state.repositories();
    const auto repository = std::find_if(repositories.cbegin(), repositories.cend(),
                                         [&](const RepositoryRecord& r) { return r.id == m_repository.id; });
    if (repository != repositories.cend()) {
        m_repository = *repository;
    } else if (isVisible()) {
        // A sheet goes with its repository.
        reject();
        return;
    }
    updateContent();
}

void RemoveRepositorySheet::updateContent() {
    const qsizetype activeSessions = m_state.activeSessions(m_repository).size();
    const bool hasTasks = !m_state.tasks(m_repository).isEmpty();
    const bool removeManagedWorktrees = m_deleteWorktrees->isChecked();
    m_blockReason =
        m_state.repositoryRemovalBlockReason(m_repository, removeManagedWorktrees, activeSessions > 0);

    m_name->setText(m_repository.name);
    m_warningRow->setVisible(activeSessions > 0);
    m_warning->setText(activeSessionWarning(activeSessions));
    m_deleteWorktrees->setEnabled(hasTasks);
    m_summary->setText(removalSummary(m_repository.name, removeManagedWorktrees));
    m_reason->setVisible(m_blockReason.has_value());
    m_reason->setText(m_blockReason.value_or(QString()));
    m_remove->setText(activeSessions > 0 ? QStringLiteral("Terminate and Remove") : QStringLiteral("Remove"));
    m_remove->setEnabled(!m_blockReason);
    fitHeight();
}

void RemoveRepositorySheet::fitHeight() {
    QLayout* column = layout();
    column->activate();
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth)
                                               : column->totalSizeHint().height());
}

} // namespace kestrum

/*
 * Builds and refreshes the sheet that unregisters a repository. The constructor lays out the name
 * in the header, a coral warning row, the worktree checkbox, a summary, a block-reason line and
 * the Cancel and Remove buttons, then calls refreshFromState. showRepository rereads the active
 * sessions, the task list and the state's block reason on each call, including every toggle of the
 * checkbox, and sets every label, visibility and the remove button's text and enabled state from
 * them. remove reads the checkbox and the sessions at the moment of the click, passes them to the
 * state and accepts the dialog.
 */
#include "views/sidebar/RemoveRepositorySheet.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/kit/SymbolImage.h"
#include "views/kit/WindowRefresh.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// Serves as both the warning font's point size and the glyph's pixel size; the glyph frame is two
// pixels wider and one warning line tall, so the symbol sits level with the first line.
constexpr int warningSize = 12;

} // namespace

// Plural follows the exact count: 1 gives "session", while 0 or 2 give "sessions".
QString RemoveRepositorySheet::activeSessionWarning(qsizetype count) {
    return QString::number(count) + u" active " + (count == 1 ? u"session" : u"sessions") +
           u" will be terminated.";
}

// The wording follows the checkbox: with deletion it names clean managed worktrees and kept
// branches, without it that checkouts and worktrees stay on disk.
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
    : RepositorySheet(state, refresh, repositoryId, QStringLiteral("Remove Repository"), sheetWidth, parent) {
    setObjectName(QStringLiteral("removeRepositorySheet"));
    QVBoxLayout& column = this->column();
    m_name = new ElidedLabel(Qt::ElideMiddle, this);
    m_name->setObjectName(QStringLiteral("removeRepositoryName"));
    m_name->setFont(KestrumFonts::monospaced(12));
    m_name->setTextColor(KestrumTheme::mutedSteel());
    header().addWidget(m_name);

    m_warningRow = new QWidget(this);
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    const QFont warningFont = KestrumFonts::system(warningSize);
    auto* symbol = new SymbolImage(Symbol::warningFilled, warningSize,
                                   QSize(warningSize + 2, QFontMetrics(warningFont).height()), m_warningRow);
    symbol->setColor(KestrumTheme::errorCoral());
    warning->addWidget(symbol, 0, Qt::AlignTop);
    // Starts empty; showRepository fills in the count.
    m_warning = new PlainLabel({}, warningFont, KestrumTheme::errorCoral(), m_warningRow);
    m_warning->setObjectName(QStringLiteral("activeSessionWarning"));
    m_warning->setWordWrap(true);
    warning->addWidget(m_warning, 1);
    column.addWidget(m_warningRow);

    m_deleteWorktrees = new QCheckBox(QStringLiteral("Delete managed task worktrees"), this);
    m_deleteWorktrees->setObjectName(QStringLiteral("deleteManagedWorktrees"));
    column.addWidget(m_deleteWorktrees);

    m_summary = new PlainLabel({}, KestrumFonts::system(11), KestrumTheme::mutedSteel(), this);
    m_summary->setObjectName(QStringLiteral("removalSummary"));
    m_summary->setWordWrap(true);
    column.addWidget(m_summary);

    m_reason = new PlainLabel({}, KestrumFonts::system(11), KestrumTheme::errorCoral(), this);
    m_reason->setObjectName(QStringLiteral("removalBlockReason"));
    m_reason->setWordWrap(true);
    column.addWidget(m_reason);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelRemoveRepository"));
    buttons->addWidget(m_cancel);
    // Starts without a label; showRepository chooses Remove or Terminate and Remove.
    m_remove = new ProminentButton({}, this);
    m_remove->setObjectName(QStringLiteral("removeRepositoryButton"));
    m_remove->setDestructive(true);
    buttons->addWidget(m_remove);
    column.addLayout(buttons);
    // No button answers Return: a dialog's push buttons would otherwise press on it.
    for (QPushButton* button : {m_cancel, static_cast<QPushButton*>(m_remove)}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // Neither the box that deletes worktrees nor the remove button.
    setKeyboardStart(*m_cancel);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_remove, &QAbstractButton::clicked, this, &RemoveRepositorySheet::remove);
    // The block reason and the summary both depend on the checkbox, so every toggle reruns
    // showRepository.
    connect(m_deleteWorktrees, &QCheckBox::toggled, this, &RemoveRepositorySheet::showRepository);
    refreshFromState();
}

void RemoveRepositorySheet::remove() {
    const bool removeManagedWorktrees = m_deleteWorktrees->isChecked();
    // The termination flag comes from the sessions active at the click, not from what the last
    // refresh showed.
    const bool terminateActiveSessions = !state().activeSessions(repository()).isEmpty();
    state().removeRepository(repository(), removeManagedWorktrees, terminateActiveSessions);
    // The sheet closes right after handing over the request; the outcome is not awaited here.
    accept();
}

void RemoveRepositorySheet::showRepository() {
    const qsizetype activeSessions = state().activeSessions(repository()).size();
    const bool hasTasks = !state().tasks(repository()).isEmpty();
    const bool removeManagedWorktrees = m_deleteWorktrees->isChecked();
    // The reason depends on both the checkbox and whether any session is active, so it is
    // recomputed on every refresh.
    m_blockReason =
        state().repositoryRemovalBlockReason(repository(), removeManagedWorktrees, activeSessions > 0);

    m_name->setText(repository().name);
    m_warningRow->setVisible(activeSessions > 0);
    m_warning->setText(activeSessionWarning(activeSessions));
    // With no tasks there is nothing managed to delete, so the box is disabled; its checked state
    // is left as it was.
    m_deleteWorktrees->setEnabled(hasTasks);
    m_summary->setText(removalSummary(repository().name, removeManagedWorktrees));
    m_reason->setVisible(m_blockReason.has_value());
    // value_or clears the old text once the reason has gone.
    m_reason->setText(m_blockReason.value_or(QString()));
    m_remove->setText(activeSessions > 0 ? QStringLiteral("Terminate and Remove") : QStringLiteral("Remove"));
    m_remove->setEnabled(!m_blockReason);
    // Showing or hiding the warning and reason rows changes the content height, so the sheet
    // refits after every refresh.
    fitHeight();
}

} // namespace kestrum

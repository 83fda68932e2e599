/*
 * A self-deleting message box that confirms removing a task's worktree. setTask stores a copy of
 * the record and refreshes. Every refresh pass of the window reevaluates the state's block reason,
 * rewrites the title and explanation only when they differ, and enables Remove Worktree only while
 * no reason holds. Clicking Remove hands a copy of the record to the state; closing the box by any
 * means clears the record.
 */
#include "views/sidebar/RemoveTaskConfirmation.h"

#include "state/AppState.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/WindowRefresh.h"

#include <QPushButton>

namespace kestrum {

QString RemoveTaskConfirmation::defaultMessage() {
    return QStringLiteral(
        "Only clean tasks without active sessions can be removed. The Git branch is preserved.");
}

RemoveTaskConfirmation::RemoveTaskConfirmation(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QMessageBox(parent), m_state(state) {
    setObjectName(QStringLiteral("removeTaskConfirmation"));
    // The box deletes itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Remove Task"));
    m_remove = addButton(QStringLiteral("Remove Worktree"), QMessageBox::DestructiveRole);
    m_remove->setObjectName(QStringLiteral("removeWorktree"));
    QPalette destructive = m_remove->palette();
    // Only the active and inactive groups are recoloured; the disabled group keeps the palette's
    // own text colour, so a blocked button does not look destructive.
    destructive.setColor(QPalette::Active, QPalette::ButtonText, KestrumTheme::errorCoral());
    destructive.setColor(QPalette::Inactive, QPalette::ButtonText, KestrumTheme::errorCoral());
    m_remove->setPalette(destructive);
    m_cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancelRemoveTask"));
    // Return must not remove a worktree.
    setDefaultButton(m_cancel);
    setEscapeButton(m_cancel);
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
        // Cancel does nothing here, and neither does a second Remove once the record has been
        // cleared.
        if (button != m_remove || !m_task)
            return;
        const TaskRecord task = *m_task;
        // The record is copied and cleared before calling the state, so a refresh pass that runs
        // during removeTask finds no task and returns early.
        m_task.reset();
        m_state.removeTask(task);
    });
    connect(this, &QDialog::finished, this, [this] { m_task.reset(); });
    connect(&refresh, &WindowRefresh::pass, this, &RemoveTaskConfirmation::refreshFromState);
}

void RemoveTaskConfirmation::setTask(const TaskRecord& task) {
    m_task = task;
    refreshFromState();
}

void RemoveTaskConfirmation::refreshFromState() {
    if (!m_task)
        return;
    const std::optional<QString> reason = m_state.taskRemovalBlockReason(*m_task);
    const QString title = u"Remove " + m_task->name + u'?';
    const QString message = reason.value_or(defaultMessage());
    // Texts are rewritten only on a change, since refresh passes run repeatedly.
    if (text() != title || informativeText() != message)
        setPlainTexts(*this, title, message);
    m_remove->setEnabled(!reason);
}

} // namespace kestrum

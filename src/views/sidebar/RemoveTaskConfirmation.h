#pragma once

#include "models/DomainModels.h"

#include <QMessageBox>

#include <optional>

namespace kestrum {

class AppState;
class WindowRefresh;

// Asks before a task's worktree is removed. It holds the task's record, shows why the removal is
// impossible while a reason holds (evaluated again at every refresh pass) and hands the removal to
// the state. Return and Escape answer "Cancel".
class RemoveTaskConfirmation : public QMessageBox {
    Q_OBJECT
public:
    static QString defaultMessage();

    RemoveTaskConfirmation(AppState& state, WindowRefresh& refresh, QWidget* parent = nullptr);

    const std::optional<TaskRecord>& task() const { return m_task; }
    void setTask(const TaskRecord& task);
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refreshFromState();

    AppState& m_state;
    std::optional<TaskRecord> m_task;
    QPushButton* m_remove;
    QPushButton* m_cancel;
};

} // namespace kestrum

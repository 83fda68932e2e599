#pragma once

#include "services/opening/WorkspaceOpenApplication.h"
#include "views/kit/WorkspaceOpenApplicationIcon.h"

#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QMenu;
class QToolButton;

namespace kestrum {

class WindowRefresh;
class WorkspaceRuntime;

// What the open-in control shows for a workspace in one pass.
struct WorkspaceOpenMenuModel {
    QUuid workspaceId;
    QUrl folder;
    bool pathExists = false;
    bool hasApplications = false;
    std::optional<WorkspaceOpenApplication> preferred;

    static WorkspaceOpenMenuModel make(WindowRefresh& refresh, const WorkspaceRuntime& workspace);

    QString mainButtonHelp() const;
    QString menuHelp() const;
    bool operator==(const WorkspaceOpenMenuModel&) const = default;
};

// Opens a workspace's folder in another application: a button with the preferred application's icon
// that opens it there at once, and beside it a menu of every application that can, the known ones
// first. The menu is filled when it opens, from the desktop as it is then.
class WorkspaceOpenMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int mainButtonIconSize = 17;

    explicit WorkspaceOpenMenu(WindowRefresh& refresh, QWidget* parent = nullptr);

    const WorkspaceOpenMenuModel& model() const { return m_model; }
    void setModel(const WorkspaceOpenMenuModel& model);
    // The main button's picture.
    WorkspaceOpenApplicationIcon mainIcon() const;

    QAbstractButton& mainButton() const { return *m_mainButton; }
    QToolButton& menuButton() const { return *m_menuButton; }
    QMenu& menu() const { return *m_menu; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void fillMenu();
    void open(const WorkspaceOpenApplication& application);

    WindowRefresh& m_refresh;
    WorkspaceOpenMenuModel m_model;
    QAbstractButton* m_mainButton;
    QToolButton* m_menuButton;
    QMenu* m_menu;
};

} // namespace kestrum

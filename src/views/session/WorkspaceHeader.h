#pragma once

#include "models/DomainModels.h"

#include <QWidget>

#include <optional>

namespace kestrum {

class ClampedText;
class ElidedLabel;
class SessionRuntime;
class StatusPill;
class SymbolImage;
class WindowRefresh;
class WorkspaceOpenMenu;
class WorkspaceRuntime;

// What the header shows in one pass.
struct WorkspaceHeaderModel {
    QString title;
    bool pathExists = true;
    // "Missing path", the branch, why the last git reading failed, or "Inspecting repository" before
    // git could tell it.
    QString status;
    bool gitFailed = false;
    QString path;
    std::optional<SessionState> sessionState;

    static WorkspaceHeaderModel make(WindowRefresh& refresh, const WorkspaceRuntime& workspace,
                                     const SessionRuntime* session);
    QString statusSymbol() const;
    bool operator==(const WorkspaceHeaderModel&) const = default;
};

// Names the selected workspace (its task, else its folder), its branch or why none shows, and its
// folder; on the right the open-in control and the selected session's state.
class WorkspaceHeader : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceHeader(WindowRefresh& refresh, QWidget* parent = nullptr);

    // Brings the header up to date in a refresh pass.
    void showWorkspace(const WorkspaceRuntime& workspace, const SessionRuntime* session);
    const WorkspaceHeaderModel& model() const { return m_model; }

    const ClampedText& titleText() const { return *m_title; }
    const SymbolImage& statusSymbol() const { return *m_statusSymbol; }
    const ElidedLabel& statusText() const { return *m_status; }
    const ElidedLabel& pathText() const { return *m_path; }
    WorkspaceOpenMenu& openMenu() const { return *m_openMenu; }
    StatusPill& statusPill() const { return *m_pill; }

private:
    void apply();

    WindowRefresh& m_refresh;
    WorkspaceHeaderModel m_model;
    ClampedText* m_title;
    SymbolImage* m_statusSymbol;
    ElidedLabel* m_status;
    ElidedLabel* m_bullet;
    ElidedLabel* m_path;
    WorkspaceOpenMenu* m_openMenu;
    StatusPill* m_pill;
};

} // namespace kestrum

/*
 * Shows the selected workspace's title, git status line, folder path and session state at the top
 * of the session pane. Each refresh pass calls showWorkspace. It updates the open-in menu, then
 * builds a WorkspaceHeaderModel from the state and the git snapshot. It stops there when that
 * model equals the one shown; otherwise apply pushes every field of the model into the child
 * widgets.
 */
#include "views/session/WorkspaceHeader.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/ClampedText.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/StatusPill.h"
#include "views/kit/WindowRefresh.h"
#include "views/kit/SymbolImage.h"
#include "views/session/WorkspaceOpenMenu.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <limits>

namespace kestrum {

namespace {

constexpr int titleSpacing = 5;
constexpr int statusSpacing = 9;
constexpr int labelSpacing = 4;
constexpr int controlSpacing = 14;
constexpr int statusFontSize = 11;

} // namespace

WorkspaceHeaderModel WorkspaceHeaderModel::make(WindowRefresh& refresh, const WorkspaceRuntime& workspace,
                                                const SessionRuntime* session) {
    WorkspaceHeaderModel model;
    const QString path = urlPath(workspace.record().path);
    const std::optional<TaskRecord> task = refresh.state().task(workspace);
    // A workspace with a task is titled by the task's name, otherwise by the folder's last
    // component; for example, a path ending in /src/app gives "app".
    model.title = task ? task->name : QFileInfo(path).fileName();
    model.pathExists = refresh.pathExists(workspace);
    const GitSnapshot& git = workspace.git();
    // Status precedence: a missing folder wins over everything, then a known branch, then a git
    // error, then the still-inspecting text.
    if (!model.pathExists) {
        model.status = QStringLiteral("Missing path");
    } else if (!git.branch.isEmpty()) {
        model.status = git.branch;
    } else if (git.error && !git.error->trimmed().isEmpty()) {
        // A reading that ended without a branch failed: say how, as the inspector does, not that one runs.
        model.status = git.error->trimmed().section(u'\n', 0, 0);
        model.gitFailed = true;
    } else {
        model.status = QStringLiteral("Inspecting repository");
    }
    model.path = path;
    if (session)
        model.sessionState = session->record().state;
    return model;
}

QString WorkspaceHeaderModel::statusSymbol() const {
    // The branch symbol shows only while the folder exists and git has not failed; a missing path
    // or a failed reading gets the warning symbol.
    return pathExists && !gitFailed ? QString(Symbol::branch) : QString(Symbol::warningFilled);
}

WorkspaceHeader::WorkspaceHeader(WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_refresh(refresh),
      m_title(new ClampedText(std::numeric_limits<int>::max(), Qt::ElideRight)),
      m_statusSymbol(new SymbolImage(Symbol::branch, statusFontSize)),
      m_status(new ElidedLabel(Qt::ElideRight)), m_bullet(new ElidedLabel),
      m_path(new ElidedLabel(Qt::ElideMiddle)), m_openMenu(new WorkspaceOpenMenu(refresh)),
      m_pill(new StatusPill) {
    setObjectName(QStringLiteral("workspaceHeader"));
    // Not fixed at its one-line hint: a long title wraps and the header grows with it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // heightForWidth lets the parent layout ask how tall the header must be at a given width, so
    // the lines of a wrapped title are counted.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_title->setObjectName(QStringLiteral("workspaceTitle"));
    m_title->setFont(KestrumFonts::system(22, QFont::Bold));
    m_title->setTextColor(KestrumTheme::warmPaper());
    m_status->setFont(KestrumFonts::system(statusFontSize));
    m_bullet->setFont(KestrumFonts::system(statusFontSize));
    m_bullet->setText(QStringLiteral("\u2022"));
    m_bullet->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_path->setObjectName(QStringLiteral("workspacePath"));
    m_path->setFont(KestrumFonts::monospaced(statusFontSize));

    auto* status = new QHBoxLayout;
    status->setSpacing(statusSpacing);
    auto* label = new QHBoxLayout;
    label->setSpacing(labelSpacing);
    label->addWidget(m_statusSymbol);
    label->addWidget(m_status, 1);
    status->addLayout(label);
    status->addWidget(m_bullet);
    status->addWidget(m_path, 1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(titleSpacing);
    texts->addWidget(m_title);
    texts->addLayout(status);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(controlSpacing);
    controls->addWidget(m_openMenu, 0, Qt::AlignVCenter);
    controls->addWidget(m_pill, 0, Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 15, 18, 12);
    row->addLayout(texts, 1);
    row->addLayout(controls);
    // The controls keep to the top, beside the title's first line, instead of centring against a
    // title that has wrapped to several lines.
    row->setAlignment(controls, Qt::AlignTop);
    m_pill->hide();
    apply();
}

void WorkspaceHeader::showWorkspace(const WorkspaceRuntime& workspace, const SessionRuntime* session) {
    // The open menu's model is refreshed on every pass, before the equality check, because it
    // depends on the available applications, which the header model does not hold.
    m_openMenu->setModel(WorkspaceOpenMenuModel::make(m_refresh, workspace));
    const WorkspaceHeaderModel model = WorkspaceHeaderModel::make(m_refresh, workspace, session);
    if (model == m_model)
        return;
    m_model = model;
    apply();
}

void WorkspaceHeader::apply() {
    m_title->setText(m_model.title);
    // One colour tints the symbol, status, bullet and path: muted while the folder exists and the
    // error colour when it is missing. A git failure on an existing folder changes only the
    // symbol.
    const QColor color = m_model.pathExists ? KestrumTheme::mutedSteel() : KestrumTheme::errorCoral();
    m_statusSymbol->setSymbol(m_model.statusSymbol());
    m_statusSymbol->setColor(color);
    m_status->setText(m_model.status);
    m_status->setTextColor(color);
    m_bullet->setTextColor(color);
    m_path->setText(m_model.path);
    m_path->setTextColor(color);
    if (m_model.sessionState)
        m_pill->setState(*m_model.sessionState);
    m_pill->setVisible(m_model.sessionState.has_value());
}

} // namespace kestrum

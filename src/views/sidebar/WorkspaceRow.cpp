/*
 * Turns a workspace into the model of its sidebar row and draws that row. aggregateSessionState
 * picks one state from the path, git and sessions by a fixed priority, workspaceSubtitle picks the
 * second line, and WorkspaceRowModel::make assembles both with the title, symbol and selection.
 * WorkspaceRow keeps the model, updates its accessible name, description and selected state only
 * when they differ, and paints symbol, texts, session count and status dot itself. A click selects
 * the workspace in the state; a right-click on a task's row offers removal through a callback its
 * owner sets.
 */
#include "views/sidebar/WorkspaceRow.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"
#include "views/kit/SessionStatus.h"
#include "views/kit/WindowRefresh.h"
#include "widgets/ContextMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 8;
constexpr int spacing = 8;
constexpr int symbolColumn = 14;
constexpr int symbolSize = 10;
constexpr int lineSpacing = 3;
constexpr int dotSide = 7;
constexpr qreal cornerRadius = 7;

QFont titleFont() {
    return KestrumFonts::system(12, QFont::Medium);
}

QFont subtitleFont() {
    return KestrumFonts::monospaced(9);
}

QFont countFont() {
    return KestrumFonts::monospaced(9, QFont::DemiBold);
}

// Every row has the same height; measured once per application font rather than at each of the
// layout's many size questions to each of a thousand rows.
int rowHeight() {
    // Static cache of the height and the font it was measured for; a change of the application
    // font measures again. With a title 15 px tall and a subtitle 12 px: 8 + 15 + 3 + 12 + 8 = 46.
    static QFont measuredFor;
    static int height = -1;
    const QFont applicationFont = QGuiApplication::font();
    if (height < 0 || applicationFont != measuredFor) {
        measuredFor = applicationFont;
        height = verticalPadding + QFontMetrics(titleFont()).height() + lineSpacing +
                 QFontMetrics(subtitleFont()).height() + verticalPadding;
    }
    return height;
}

} // namespace

std::optional<SessionState> aggregateSessionState(bool pathExists, const GitSnapshot& git,
                                                  const QList<SessionRuntime*>& sessions) {
    // A missing folder or a git error outranks every session state.
    if (!pathExists || git.error)
        return SessionState::error;
    const auto any = [&](SessionState state) {
        return std::any_of(sessions.cbegin(), sessions.cend(), [state](const SessionRuntime* session) {
            return session->record().state == state;
        });
    };
    // Priority order: with one session running and another waiting for the user, the row shows
    // waitingForUser.
    for (SessionState state : {SessionState::error, SessionState::waitingForUser,
                               SessionState::runningCommand, SessionState::running}) {
        if (any(state))
            return state;
    }
    // A starting session shows as running, ranked below the four states above.
    if (any(SessionState::starting))
        return SessionState::running;
    if (any(SessionState::stopped))
        return SessionState::stopped;
    // No sessions, or none in these states, give no state, and paintEvent then draws no dot.
    return std::nullopt;
}

QString workspaceSubtitle(bool pathExists, const GitSnapshot& git, const WorkspaceRecord& record) {
    if (!pathExists)
        return QStringLiteral("Missing path");
    // The branch comes first; without one, the folder's last path component is shown.
    if (!git.branch.isEmpty())
        return git.branch;
    return QFileInfo(urlPath(record.path)).fileName();
}

WorkspaceRowModel WorkspaceRowModel::make(const WorkspaceRuntime& workspace,
                                          const std::optional<TaskRecord>& task, bool pathExists,
                                          const QList<SessionRuntime*>& sessions, bool isSelected) {
    WorkspaceRowModel model;
    model.workspaceId = workspace.id();
    // A workspace without a task is the repository's main checkout, with the branch symbol.
    model.title = task ? task->name : QStringLiteral("Main checkout");
    model.symbol = task ? Symbol::taskPath : Symbol::branch;
    model.subtitle = workspaceSubtitle(pathExists, workspace.git(), workspace.record());
    model.isMissing = !pathExists;
    model.isSelected = isSelected;
    model.sessionCount = sessions.size();
    model.aggregateState = aggregateSessionState(pathExists, workspace.git(), sessions);
    model.task = task;
    return model;
}

WorkspaceRowModel WorkspaceRowModel::make(WindowRefresh& refresh, const WorkspaceRuntime& workspace,
                                          const std::optional<TaskRecord>& task) {
    // Path existence, sessions and selection come from the refresh, through the first overload.
    return make(workspace, task, refresh.pathExists(workspace), refresh.sessions(workspace),
                refresh.state().selectedWorkspaceId() == workspace.id());
}

WorkspaceRow::WorkspaceRow(AppState& state, QWidget* parent) : QAbstractButton(parent), m_state(state) {
    // A click selects without taking the keyboard from the terminal.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The click reads m_model at the time, so it selects whatever workspace was set last.
    connect(this, &QAbstractButton::clicked, this, [this] { m_state.selectWorkspace(m_model.workspaceId); });
}

void WorkspaceRow::setModel(const WorkspaceRowModel& model) {
    // An equal model skips the accessibility calls and the repaint.
    if (model == m_model)
        return;
    // Read before m_model is overwritten.
    const bool selectionChanged = model.isSelected != m_model.isSelected;
    m_model = model;
    // Each change announces itself to accessibility, which costs an interface lookup: only real ones.
    if (accessibleName() != model.title)
        setAccessibleName(model.title);
    // The row's other words: its branch (or folder), its sessions and their state.
    QStringList words{model.subtitle};
    if (model.sessionCount > 0)
        words.append(model.sessionCount == 1 ? QStringLiteral("1 session")
                                             : QStringLiteral("%1 sessions").arg(model.sessionCount));
    if (model.aggregateState)
        words.append(statusLabel(*model.aggregateState));
    // An empty subtitle (a path with no file name) would leave a stray ", "; e.g. "main, 2
    // sessions, " plus the state's label.
    words.removeAll(QString());
    const QString description = words.join(QStringLiteral(", "));
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
    // Only a flip of the selection is announced; other changes to the model are not.
    if (selectionChanged) {
        QAccessible::State changed;
        changed.selected = true;
        announceStateChange(*this, changed);
    }
    update();
}

void WorkspaceRow::setRemoveAction(std::function<void()> action) {
    m_removeAction = std::move(action);
}

QAccessible::State WorkspaceRow::accessibleState() const {
    QAccessible::State state;
    state.selectable = true;
    state.selected = m_model.isSelected;
    return state;
}

int WorkspaceRow::fixedHeight() {
    return rowHeight();
}

// A row takes its list's width and elides its texts, so it asks for no text width of its own: a list
// of a thousand rows would otherwise shape every title and branch to lay itself out.
QSize WorkspaceRow::sizeHint() const {
    // Minimum width for padding, symbol column, gap and dot: 10 + 14 + 8 + 7 + 10 = 49.
    return {horizontalPadding + symbolColumn + spacing + dotSide + horizontalPadding, rowHeight()};
}

QSize WorkspaceRow::minimumSizeHint() const {
    // The same as sizeHint, so the layout never gets the row below that width or height.
    return sizeHint();
}

void WorkspaceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_model.isSelected) {
        RoundedPanel::paint(painter, rect(), cornerRadius,
                            KestrumTheme::withOpacity(KestrumTheme::signalOrange(), 0.12),
                            KestrumTheme::signalOrange());
    }
    const qreal centreY = height() / 2.0;

    // Trailing items first: the text takes what they leave.
    int trailing = width() - horizontalPadding;
    if (m_model.aggregateState) {
        trailing -= dotSide;
        painter.setPen(Qt::NoPen);
        painter.setBrush(statusColor(*m_model.aggregateState));
        painter.drawEllipse(QRectF(trailing, centreY - dotSide / 2.0, dotSide, dotSide));
        trailing -= spacing;
    }
    if (m_model.sessionCount > 0) {
        const QString count = QString::number(m_model.sessionCount);
        painter.setFont(countFont());
        const int countWidth = painter.fontMetrics().horizontalAdvance(count);
        trailing -= countWidth;
        painter.setPen(KestrumTheme::mutedSteel());
        painter.drawText(QRect(trailing, 0, countWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, count);
        trailing -= spacing;
    }

    const QColor symbolColor = m_model.isSelected ? KestrumTheme::signalOrange() : KestrumTheme::mutedSteel();
    SymbolIcons::paint(painter,
                       QRectF(horizontalPadding, centreY - symbolSize / 2.0, symbolColumn, symbolSize),
                       m_model.symbol, symbolSize, symbolColor);

    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics subtitleMetrics(subtitleFont());
    const int textX = horizontalPadding + symbolColumn + spacing;
    // Text starts at 10 + 14 + 8 = 32, so in the example it gets 128 px; a row narrower than its
    // trailing items gets 0, not a negative width.
    const int textWidth = std::max(0, trailing - textX);
    const int columnHeight = titleMetrics.height() + lineSpacing + subtitleMetrics.height();
    // The title and subtitle are centred as one block, rounded to a whole pixel.
    const int top = int(std::round(centreY - columnHeight / 2.0));
    painter.setFont(titleFont());
    painter.setPen(palette().color(QPalette::WindowText));
    // One line each: a line break in a task name or branch shows as a space.
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(QRect(textX, top, textWidth, titleMetrics.height()), flags,
                     titleMetrics.elidedText(m_model.title, Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont());
    // A missing folder's subtitle, "Missing path", is drawn in the error colour.
    painter.setPen(m_model.isMissing ? KestrumTheme::errorCoral() : KestrumTheme::mutedSteel());
    painter.drawText(
        QRect(textX, top + titleMetrics.height() + lineSpacing, textWidth, subtitleMetrics.height()), flags,
        subtitleMetrics.elidedText(m_model.subtitle, Qt::ElideRight, textWidth));
    if (FocusRing::shows(*this))
        FocusRing::paint(painter, QRectF(rect()), cornerRadius);
}

void WorkspaceRow::contextMenuEvent(QContextMenuEvent* event) {
    // No menu for the main checkout, which has no task, or while the owner has set no removal
    // action.
    if (!m_model.task || !m_removeAction)
        return;
    // Built from the state as it is now; a refresh pass may delete the row while the menu is open.
    const std::optional<QString> reason = m_state.taskRemovalBlockReason(*m_model.task);
    ContextMenu menu(*this, QStringLiteral("workspaceRowMenu"));
    // The action is checked again when chosen, as it may have been cleared while the menu was
    // open.
    QAction* remove = menu.addAction(QStringLiteral("Remove Task"), [this] {
        if (m_removeAction)
            m_removeAction();
    });
    KestrumStyle::setDestructive(*remove);
    // With a reason given, removal is disabled and the reason follows as a disabled item, passed
    // through withoutMnemonics before it becomes the item's text.
    remove->setEnabled(!reason);
    if (reason)
        menu.menu().addAction(withoutMnemonics(*reason))->setEnabled(false);
    menu.popUp(event->globalPos());
    event->accept();
}

} // namespace kestrum

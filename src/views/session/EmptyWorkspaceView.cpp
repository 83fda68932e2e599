/*
 * Shows either three buttons to start a Claude Code, Codex CLI or terminal session, or, when the
 * workspace folder is missing, a warning with the folder's path. setModel changes the display only
 * when the model differs. On resize, the buttons switch between a row and a column so all of them
 * fit the view's width.
 */
#include "views/session/EmptyWorkspaceView.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/ClampedText.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/CentredParagraph.h"
#include "views/kit/SymbolImage.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int spacing = 14;

} // namespace

// pathExists goes through the refresh, so during a pass the file system is asked at most once per
// workspace.
EmptyWorkspaceModel EmptyWorkspaceModel::make(WindowRefresh& refresh, const WorkspaceRuntime& workspace) {
    return {workspace.id(), refresh.pathExists(workspace), urlPath(workspace.record().path)};
}

EmptyWorkspaceView::EmptyWorkspaceView(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_symbol(new SymbolImage(Symbol::terminal, 28, this)),
      m_title(new PlainLabel({}, KestrumFonts::system(14, QFont::DemiBold), KestrumTheme::warmPaper(), this)),
      m_buttons(new QWidget(this)), m_buttonLayout(new QBoxLayout(QBoxLayout::LeftToRight, m_buttons)),
      m_path(new ClampedText(2, Qt::ElideMiddle, this)) {
    setObjectName(QStringLiteral("emptyWorkspaceView"));
    m_path->setFont(KestrumFonts::monospaced(11));
    m_path->setTextColor(KestrumTheme::mutedSteel());
    m_path->setAlignment(Qt::AlignHCenter);

    m_buttonLayout->setContentsMargins(0, 0, 0, 0);
    auto* claude = new ProminentButton(QStringLiteral("Start Claude Code"), m_buttons);
    claude->setTint(KestrumTheme::signalOrange());
    auto* codex = new QPushButton(QStringLiteral("Start Codex CLI"), m_buttons);
    auto* terminal = new QPushButton(QStringLiteral("Open Terminal"), m_buttons);
    const QList<std::pair<QPushButton*, SessionKind>> starts{
        {claude, SessionKind::claudeCode}, {codex, SessionKind::codexCLI}, {terminal, SessionKind::terminal}};
    for (const auto& [button, kind] : starts) {
        button->setAutoDefault(false);
        m_buttonLayout->addWidget(button, 0, Qt::AlignVCenter);
        // The workspace id is read from m_model when the button is clicked, so a click always goes
        // to the workspace currently shown.
        connect(button, &QPushButton::clicked, this,
                [this, kind = kind] { m_state.createSession(kind, m_model.workspaceId); });
    }

    auto* column = new QVBoxLayout(this);
    // The row of buttons gives way to a column where the pane is narrower: it sets no minimum width.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setSpacing(spacing);
    column->addStretch(1);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addLayout(centredParagraph(m_title));
    column->addWidget(m_buttons, 0, Qt::AlignHCenter);
    column->addWidget(m_path);
    column->addStretch(1);
    apply();
}

void EmptyWorkspaceView::setModel(const EmptyWorkspaceModel& model) {
    if (model == m_model)
        return;
    m_model = model;
    apply();
}

// A missing folder swaps in the warning symbol and coral colour, hides the start buttons and shows
// the path. An existing folder hides the path.
void EmptyWorkspaceView::apply() {
    const bool exists = m_model.pathExists;
    m_symbol->setSymbol(exists ? Symbol::terminal : Symbol::warning);
    m_symbol->setColor(exists ? KestrumTheme::mutedSteel() : KestrumTheme::errorCoral());
    m_title->setText(exists ? QStringLiteral("No sessions in this workspace")
                            : QStringLiteral("Workspace path is missing"));
    m_buttons->setVisible(exists);
    m_path->setText(m_model.path);
    m_path->setVisible(!exists);
}

bool EmptyWorkspaceView::stacksButtons() const {
    return m_buttonLayout->direction() == QBoxLayout::TopToBottom;
}

// Stacks the buttons when their one-line width is larger than the view's inner width. Example:
// size hints 140, 120 and 110 with spacing 6 give 370 + 12 = 382. With margins of 9 each side, a
// 400-wide view has 382 of room, so the buttons stay in a row; a 399-wide view stacks them.
void EmptyWorkspaceView::arrangeButtons() {
    // The row's width from the buttons themselves, whichever way they stand now.
    int rowWidth = 0;
    for (int index = 0; index < m_buttonLayout->count(); ++index) {
        if (const QWidget* button = m_buttonLayout->itemAt(index)->widget())
            rowWidth += button->sizeHint().width();
    }
    rowWidth += m_buttonLayout->spacing() * std::max(0, m_buttonLayout->count() - 1);
    const QMargins margins = layout()->contentsMargins();
    const bool stack = rowWidth > width() - margins.left() - margins.right();
    const QBoxLayout::Direction direction = stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Returning when the direction is unchanged avoids laying the view out again on every resize.
    if (m_buttonLayout->direction() == direction)
        return;
    m_buttonLayout->setDirection(direction);
    // A row centres buttons of different heights; a column gives them one width.
    for (int index = 0; index < m_buttonLayout->count(); ++index) {
        if (QWidget* button = m_buttonLayout->itemAt(index)->widget())
            m_buttonLayout->setAlignment(button, stack ? Qt::Alignment() : Qt::AlignVCenter);
    }
    // Laid out now, for the size the view has just been given.
    m_buttonLayout->activate();
    layout()->activate();
}

void EmptyWorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeButtons();
}

// Indexes follow the order the buttons were created: 0 is Claude Code, 1 is Codex CLI, 2 is
// Terminal.
QPushButton& EmptyWorkspaceView::startButton(int index) const {
    return *m_buttons->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly).at(index);
}

void EmptyWorkspaceView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), KestrumTheme::terminalBackground());
}

} // namespace kestrum

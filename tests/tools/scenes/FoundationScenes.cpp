// The window foundation: the mark, the brand header, a card, workspace rows and status pills.
#include "../ScreenshotFixture.h"
#include "../ScreenshotScene.h"

#include "views/kit/KestrumCard.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumMark.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/StatusPill.h"
#include "views/sidebar/BrandHeader.h"
#include "views/sidebar/WorkspaceRow.h"

#include "platform/FileUrl.h"

#include <QDir>
#include <QFile>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// Gap left on every side of the mark, so mark(22) gets a 38×38 scene: 22 plus 8 on each side.
constexpr int markPadding = 8;
// Used only to size the workspace-rows scene, which is 2 × 8 + 18 × 45 + 17 × 5 = 911 pixels tall.
constexpr int rowHeight = 45;
constexpr int rowSpacing = 5;
constexpr int rowMargin = 8;
// Matches the nine workspaces built in workspaceRows (the repository and eight tasks), each drawn
// twice: once unselected and once selected.
constexpr int rowCount = 18;

// The mark is placed with setGeometry rather than a layout, so it keeps exactly side × side pixels
// at the padding offset.
std::unique_ptr<QWidget> markScene(int side) {
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::appBackground());
    auto* mark = new KestrumMark(KestrumTheme::signalOrange(), scene.get());
    mark->setGeometry(markPadding, markPadding, side, side);
    return scene;
}

// The side is part of the scene name, so the three registered sizes get distinct names such as
// "mark-12".
ScreenshotScene mark(int side) {
    return {QStringLiteral("mark-%1").arg(side), QSize(side + 2 * markPadding, side + 2 * markPadding),
            [side](ScreenshotFixture&) { return markScene(side); }};
}

// Every aggregate state, each on a task named after it, shown unselected and then selected.
std::unique_ptr<QWidget> workspaceRows(ScreenshotFixture& fixture) {
    WorkspaceRuntime& main = fixture.addRepository(QStringLiteral("kestrum"));
    fixture.addSession(fixture.addTask(main, QStringLiteral("Restored session")), SessionState::stopped,
                       SessionKind::claudeCode, true);
    fixture.addSession(fixture.addTask(main, QStringLiteral("Agent starting")), SessionState::starting);
    // Two sessions on one task, so its row has to combine a running state with a running-command
    // state.
    WorkspaceRuntime& tests = fixture.addTask(main, QStringLiteral("Tests running"));
    fixture.addSession(tests, SessionState::running, SessionKind::codexCLI);
    fixture.addSession(tests, SessionState::runningCommand);
    // Three sessions in different states on one task: running a command, waiting for the user, and
    // stopped.
    WorkspaceRuntime& approval = fixture.addTask(main, QStringLiteral("Needs approval"));
    fixture.addSession(approval, SessionState::runningCommand);
    fixture.addSession(approval, SessionState::waitingForUser);
    fixture.addSession(approval, SessionState::stopped, SessionKind::terminal);
    fixture.addSession(fixture.addTask(main, QStringLiteral("Crashed agent")), SessionState::error);
    WorkspaceRuntime& deleted = fixture.addTask(main, QStringLiteral("Folder deleted"));
    fixture.addSession(deleted, SessionState::running);
    // The folder is deleted after the session is added, so the row shows a live session in a
    // workspace whose folder is gone.
    QDir(urlPath(deleted.record().path)).removeRecursively();
    WorkspaceRuntime& broken = fixture.addTask(main, QStringLiteral("Broken checkout"));
    // The checkout's .git entry is removed before readGit, so the git reading for this task is
    // taken without it.
    QFile::remove(urlPath(broken.record().path) + QStringLiteral("/.git"));
    fixture.readGit(broken);
    WorkspaceRuntime& detached = fixture.addTask(main, QStringLiteral("Detached head"));
    // HEAD is detached in the task's checkout before readGit, so the snapshot records the detached
    // state.
    testGit(urlPath(detached.record().path),
            {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    fixture.readGit(detached);

    auto scene = ScreenshotFixture::backdrop(KestrumTheme::sidebarBackground());
    auto* column = new QVBoxLayout(scene.get());
    column->setContentsMargins(0, rowMargin, 0, rowMargin);
    column->setSpacing(rowSpacing);
    AppState& state = fixture.state();
    // Selection is the outer loop, so all unselected rows come first and the selected copies
    // follow in the same order.
    for (bool selected : {false, true}) {
        for (const auto& workspace : state.workspaces()) {
            WorkspaceRowModel model =
                WorkspaceRowModel::make(fixture.refresh(), *workspace, state.task(*workspace));
            // make builds the model from the refresh, the workspace and its task; isSelected is
            // then overwritten, so both passes otherwise draw the same data.
            model.isSelected = selected;
            auto* row = new WorkspaceRow(state, scene.get());
            row->setModel(model);
            column->addWidget(row);
        }
    }
    // The stretch keeps the rows packed at the top if the scene is taller than they need.
    column->addStretch(1);
    return scene;
}

std::unique_ptr<QWidget> statusPills(ScreenshotFixture&) {
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::appBackground());
    auto* column = new QVBoxLayout(scene.get());
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // One pill for each value in allSessionStates(); left alignment keeps each pill at its own
    // width instead of spanning the column.
    for (SessionState state : allSessionStates())
        column->addWidget(new StatusPill(state), 0, Qt::AlignLeft);
    column->addStretch(1);
    return scene;
}

std::unique_ptr<QWidget> cards(ScreenshotFixture&) {
    auto scene = ScreenshotFixture::backdrop(KestrumTheme::panelBackground());
    auto* column = new QVBoxLayout(scene.get());
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    auto* narrow = new KestrumCard;
    auto* label =
        new PlainLabel(QStringLiteral("Narrow content"), KestrumFonts::system(12), KestrumTheme::warmPaper());
    // A fixed size policy keeps the label at its size hint rather than letting it grow with the
    // card.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    narrow->setContent(label);
    column->addWidget(narrow);
    auto* wide = new KestrumCard;
    auto* text = new PlainLabel(QStringLiteral("A card spans its column; text inside wraps at the padding, "
                                               "12 from every edge."),
                                KestrumFonts::system(11), KestrumTheme::mutedSteel());
    // Word wrap lets the long text break inside the card, which is at most 340 pixels wide less
    // the layout margins.
    text->setWordWrap(true);
    wide->setContent(text);
    column->addWidget(wide);
    column->addStretch(1);
    return scene;
}

// Initialising this namespace-scope constant runs registerScreenshotScenes when the translation
// unit is statically initialised; the stored value is never read.
const bool registered = registerScreenshotScenes({
    mark(12),
    mark(22),
    mark(64),
    {QStringLiteral("brand-header"), QSize(270, 57),
     [](ScreenshotFixture&) -> std::unique_ptr<QWidget> {
         // The header itself is the scene, with no backdrop behind it.
         auto header = std::make_unique<BrandHeader>();
         // Auto-fill paints the palette's Window colour, so setting that colour to the sidebar
         // background gives the header its backdrop.
         header->setAutoFillBackground(true);
         QPalette palette = header->palette();
         palette.setColor(QPalette::Window, KestrumTheme::sidebarBackground());
         header->setPalette(palette);
         return header;
     }},
    {QStringLiteral("card"), QSize(340, 140), cards},
    {QStringLiteral("workspace-rows"),
     QSize(260, 2 * rowMargin + rowCount * rowHeight + (rowCount - 1) * rowSpacing), workspaceRows},
    {QStringLiteral("status-pills"), QSize(170, 220), statusPills},
});

} // namespace

} // namespace kestrum

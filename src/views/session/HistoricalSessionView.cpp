/*
 * Shows a past session: a title and description taken from the session kind and whether an agent
 * session id was captured, a resume button, and a note when the workspace folder is missing. The
 * model is built from the refresh's cached pathExists. setModel reapplies only on change, and the
 * resume click looks the session up again by id.
 */
#include "views/session/HistoricalSessionView.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/kit/WindowRefresh.h"
#include "views/session/CentredParagraph.h"
#include "views/kit/SymbolImage.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int spacing = 12;
constexpr int descriptionWidth = 380;

} // namespace

const QString HistoricalSessionView::missingFolderText =
    QStringLiteral("The workspace folder is missing. Restore it before resuming this session.");

// The fourth field asks about the session's workspace through the refresh, so that answer is
// cached during a pass.
HistoricalSessionModel HistoricalSessionModel::make(WindowRefresh& refresh, const SessionRuntime& session) {
    const SessionRecord& record = session.record();
    return {session.id(), record.kind, record.agentSessionId.has_value(),
            refresh.pathExists(*session.workspace())};
}

QString HistoricalSessionModel::title() const {
    return u"Historical " + sessionKindDisplayTitle(kind) + u" session";
}

// Agent kinds say whether resume continues the conversation or opens a fresh one. The terminal
// kind, and any kind not listed, falls through to the terminal text after the switch.
QString HistoricalSessionModel::description() const {
    switch (kind) {
    case SessionKind::claudeCode:
        return hasAgentSessionId
                   ? QStringLiteral("Resume this Claude conversation in the same workspace.")
                   : QStringLiteral("No Claude session ID was captured. Resume will open a fresh "
                                    "Claude session in this workspace.");
    case SessionKind::codexCLI:
        return hasAgentSessionId
                   ? QStringLiteral("Resume this Codex conversation in the same workspace.")
                   : QStringLiteral("No Codex session ID was captured. Resume will open a fresh "
                                    "Codex session in this workspace.");
    case SessionKind::terminal:
        break;
    }
    return QStringLiteral("Terminal sessions are not restored after relaunch. Start a new terminal to keep "
                          "working in this workspace.");
}

// With the folder gone, the help text says what must be done first instead of naming the session
// kind.
QString HistoricalSessionModel::resumeHelp() const {
    return pathExists ? u"Resume this " + sessionKindDisplayTitle(kind) + u" session"
                      : QStringLiteral("Restore the workspace folder before resuming this session");
}

HistoricalSessionView::HistoricalSessionView(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state),
      m_title(new PlainLabel({}, KestrumFonts::system(14, QFont::DemiBold), KestrumTheme::warmPaper(), this)),
      m_description(new PlainLabel({}, KestrumFonts::system(11), KestrumTheme::mutedSteel(), this)),
      m_resume(new ProminentButton(QStringLiteral("Resume Session"), this)),
      m_missingFolder(
          new PlainLabel(missingFolderText, KestrumFonts::system(10), KestrumTheme::errorCoral(), this)) {
    setObjectName(QStringLiteral("historicalSessionView"));
    auto* symbol = new SymbolImage(Symbol::history, 28, this);
    symbol->setColor(KestrumTheme::mutedSteel());
    m_resume->setObjectName(QStringLiteral("resumeSessionButton"));
    m_resume->setSymbol(Symbol::play);
    m_resume->setTint(KestrumTheme::signalOrange());

    auto* column = new QVBoxLayout(this);
    column->setSpacing(spacing);
    column->addStretch(1);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addLayout(centredParagraph(m_title));
    // The description is capped at 380 pixels, so long sentences wrap into a narrow centred block.
    column->addLayout(centredParagraph(m_description, descriptionWidth));
    column->addWidget(m_resume, 0, Qt::AlignHCenter);
    column->addLayout(centredParagraph(m_missingFolder));
    column->addStretch(1);

    connect(m_resume, &QAbstractButton::clicked, this, [this] {
        // Looked up now: the session may have been closed since this view was brought up to date.
        if (SessionRuntime* session = m_state.session(m_model.sessionId))
            m_state.resume(*session);
    });
    apply();
}

void HistoricalSessionView::setModel(const HistoricalSessionModel& model) {
    if (model == m_model)
        return;
    m_model = model;
    apply();
}

// The resume button is shown per offersResume() but enabled only while the folder exists. The
// missing-folder note appears only when a resume is offered and the folder is gone.
void HistoricalSessionView::apply() {
    m_title->setText(m_model.title());
    m_description->setText(m_model.description());
    m_resume->setVisible(m_model.offersResume());
    m_resume->setEnabled(m_model.pathExists);
    m_resume->setHelp(m_model.resumeHelp());
    m_missingFolder->setVisible(m_model.offersResume() && !m_model.pathExists);
}

QAbstractButton& HistoricalSessionView::resumeButton() const {
    return *m_resume;
}

// The fill matches the terminal background that a live session would show.
void HistoricalSessionView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), KestrumTheme::terminalBackground());
}

} // namespace kestrum

#include "views/sidebar/SidebarView.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/WindowRefresh.h"
#include "views/sidebar/BrandHeader.h"
#include "views/sidebar/EmptySidebar.h"
#include "views/sidebar/RepositoryChooser.h"
#include "views/sidebar/RepositorySection.h"
#include "views/sidebar/ServerStatus.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int addFrame = 24;
constexpr int addSize = 13;
constexpr int statusPadding = 12;

} // namespace

SidebarView::SidebarView(AppState& state, WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_state(state), m_refresh(refresh), m_column(new QVBoxLayout(this)),
      m_list(new QWidget), m_listLayout(new QVBoxLayout(m_list)), m_sections(*m_listLayout) {
    setObjectName(QStringLiteral("sidebar"));
    QPalette background = palette();
    background.setColor(QPalette::Window, KestrumTheme::sidebarBackground());
    setPalette(background);
    setAutoFillBackground(true);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_column->addWidget(new BrandHeader(this));

    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(14, 10, 14, 10);
    headingRow->setSpacing(8);
    QFont headingFont = KestrumFonts::system(11, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    auto* title =
        new PlainLabel(QStringLiteral("REPOSITORIES"), headingFont, KestrumTheme::mutedSteel(), heading);
    title->setObjectName(QStringLiteral("repositoriesHeading"));
    headingRow->addWidget(title, 0, Qt::AlignVCenter);
    headingRow->addStretch(1);
    m_add = new PlainButton(heading);
    m_add->setObjectName(QStringLiteral("addRepository"));
    m_add->setSymbol(Symbol::plus, addSize);
    m_add->setFixedSize(addFrame, addFrame);
    m_add->setHelp(QStringLiteral("Add repository"));
    headingRow->addWidget(m_add, 0, Qt::AlignVCenter);
    connect(m_add, &QAbstractButton::clicked, this, [this] { chooseRepositoryLater(m_state); });
    heading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_column->addWidget(heading);

    m_empty = new EmptySidebar(state, this);
    m_column->addWidget(m_empty);

    m_listLayout->setContentsMargins(8, 0, 8, 12);
    m_listLayout->setSpacing(10);
    m_listLayout->addStretch(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("repositoryList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_list);
    // The pane's background shows through the list.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_column->addWidget(m_scroll, 1);

    // Keeps the status line at the bottom when the content above is short.
    m_column->addStretch(0);

    m_statusFrame = new QWidget(this);
    m_statusFrame->setObjectName(QStringLiteral("serverStatusFrame"));
    auto* statusBox = new QVBoxLayout(m_statusFrame);
    statusBox->setContentsMargins(statusPadding, statusPadding, statusPadding, statusPadding);
    m_status = new ServerStatus(state, m_statusFrame);
    statusBox->addWidget(m_status);
    m_column->addWidget(m_statusFrame);

    connect(&refresh, &WindowRefresh::pass, this, &SidebarView::sync);
    refresh.withPassCaches([this] { sync(); });
}

void SidebarView::sync() {
    const QList<RepositoryRecord>& repositories = m_state.repositories();
    const bool empty = repositories.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    const bool adding = m_state.isResolvingRepository();
    m_empty->setAdding(adding);
    m_add->setEnabled(!adding);
    m_add->setHelp(adding ? QStringLiteral("Adding repository\u2026") : QStringLiteral("Add repository"));

    QList<QUuid> keys;
    keys.reserve(repositories.size());
    for (const RepositoryRecord& repository : repositories)
        keys.append(repository.id);
    const QList<RepositorySection*> sections = m_sections.sync(
        keys, [this](const QUuid& id) { return new RepositorySection(m_state, m_refresh, id, m_list); });
    for (qsizetype i = 0; i < sections.size(); ++i)
        sections[i]->setRepository(repositories[i]);

    const bool showStatus = m_state.shouldShowServerStatus();
    if (showStatus)
        m_status->refresh();
    m_statusFrame->setVisible(showStatus);
}

} // namespace kestrum

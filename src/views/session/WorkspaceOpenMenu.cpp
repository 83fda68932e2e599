/*
 * A split control for opening a workspace folder in another application. The left half opens the
 * folder at once in the preferred application, and the right half pops up a menu of every
 * available one. setModel takes a WorkspaceOpenMenuModel built in each refresh pass and reapplies
 * it only when it changed. The menu is rebuilt each time it is about to show. Opening looks the
 * workspace up again by id, so a stale model opens nothing.
 */
#include "views/session/WorkspaceOpenMenu.h"

#include "platform/SymbolIcons.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"
#include "views/kit/WindowRefresh.h"
#include "views/kit/WorkspaceOpenApplicationButton.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

namespace kestrum {

namespace {

// The ring inside each half of the rounded control.
constexpr qreal focusRadius = 7;

constexpr int mainButtonWidth = 34;
constexpr int controlHeight = 30;
constexpr int separatorHeight = 28;
constexpr int menuButtonWidth = 26;
constexpr qreal cornerRadius = 9;
constexpr int indicatorSide = 9;

const QString fallbackSymbol = Symbol::hammer;

// The main half: only the icon, no button chrome.
class IconButton : public QAbstractButton {
public:
    explicit IconButton(QWidget* parent)
        : QAbstractButton(parent),
          m_icon(std::nullopt, fallbackSymbol, WorkspaceOpenMenu::mainButtonIconSize) {
        // Tab focus only: a mouse click on this half does not take the keyboard focus.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(mainButtonWidth, controlHeight);
    }

    const WorkspaceOpenApplicationIcon& applicationIcon() const { return m_icon; }
    void setApplicationIcon(WorkspaceOpenApplicationIcon icon) {
        m_icon = std::move(icon);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pressed button dims the icon to 70% opacity; the focus ring below is painted back at
        // full opacity.
        if (isDown())
            painter.setOpacity(0.7);
        // A disabled button draws with the disabled palette group and the disabled icon mode.
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        m_icon.paint(painter, rect(), palette().color(group, QPalette::ButtonText),
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        if (FocusRing::shows(*this)) {
            painter.setOpacity(1);
            FocusRing::paint(painter, QRectF(rect()), focusRadius);
        }
    }

private:
    WorkspaceOpenApplicationIcon m_icon;
};

// The menu half: only the menu indicator, centred.
class IndicatorButton : public QToolButton {
public:
    explicit IndicatorButton(QWidget* parent) : QToolButton(parent) {
        setFocusPolicy(Qt::TabFocus);
        // InstantPopup opens the menu on a press anywhere on the button; there is no separate
        // click action.
        setPopupMode(QToolButton::InstantPopup);
        setFixedSize(menuButtonWidth, controlHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        // Centres a 9-pixel square; on the 26 by 30 button it sits at (8, 10).
        option.rect = QRect((width() - indicatorSide) / 2, (height() - indicatorSide) / 2, indicatorSide,
                            indicatorSide);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
        if (FocusRing::shows(*this))
            FocusRing::paint(painter, QRectF(rect()), focusRadius);
    }
};

} // namespace

WorkspaceOpenMenuModel WorkspaceOpenMenuModel::make(WindowRefresh& refresh,
                                                    const WorkspaceRuntime& workspace) {
    WorkspaceOpenMenuModel model;
    model.workspaceId = workspace.id();
    model.folder = workspace.record().path;
    // Applications are looked up only for a folder that exists. Otherwise hasApplications stays
    // false and preferred stays empty, which disables both halves in apply.
    model.pathExists = refresh.pathExists(workspace);
    if (model.pathExists) {
        const OpenApplications applications = refresh.openApplications(model.folder);
        model.hasApplications = !applications.available.isEmpty();
        model.preferred = applications.preferred;
    }
    return model;
}

QString WorkspaceOpenMenuModel::mainButtonHelp() const {
    // A preferred application names itself in the help. Without one, the help points to the menu,
    // or to restoring the folder when it is missing.
    if (preferred)
        return u"Open workspace in " + preferred->displayName;
    if (pathExists)
        return QStringLiteral("Choose an app for this workspace");
    return QStringLiteral("Restore the workspace folder before opening it");
}

QString WorkspaceOpenMenuModel::menuHelp() const {
    return pathExists ? QStringLiteral("Choose an app for this workspace")
                      : QStringLiteral("Restore the workspace folder before opening it");
}

WorkspaceOpenMenu::WorkspaceOpenMenu(WindowRefresh& refresh, QWidget* parent)
    : QWidget(parent), m_refresh(refresh), m_mainButton(new IconButton(this)),
      m_menuButton(new IndicatorButton(this)), m_menu(new QMenu(this)) {
    m_mainButton->setObjectName(QStringLiteral("openWorkspaceButton"));
    m_menuButton->setObjectName(QStringLiteral("openWorkspaceMenuButton"));
    m_menu->setObjectName(QStringLiteral("openWorkspaceMenu"));
    m_menuButton->setMenu(m_menu);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_mainButton);
    // The one-pixel gap is where paintEvent draws the separator, at x = mainButtonWidth (34).
    row->addSpacing(1); // the separator, painted
    row->addWidget(m_menuButton);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(m_mainButton, &QAbstractButton::clicked, this, [this] {
        // Without a preferred application the click does nothing; apply also disables the button
        // in that case.
        if (m_model.preferred)
            open(*m_model.preferred);
    });
    // Filled on aboutToShow rather than in each refresh pass, so the list reflects the
    // applications at the moment the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &WorkspaceOpenMenu::fillMenu);
    apply();
}

void WorkspaceOpenMenu::setModel(const WorkspaceOpenMenuModel& model) {
    if (model == m_model)
        return;
    m_model = model;
    apply();
}

void WorkspaceOpenMenu::apply() {
    static_cast<IconButton*>(m_mainButton)->setApplicationIcon(mainIcon());
    // The main half needs an existing folder and a preferred application. The menu half needs an
    // existing folder and at least one application.
    m_mainButton->setEnabled(m_model.pathExists && m_model.preferred);
    setPlainToolTip(*m_mainButton, m_model.mainButtonHelp());
    m_mainButton->setAccessibleName(m_model.mainButtonHelp());
    m_menuButton->setEnabled(m_model.pathExists && m_model.hasApplications);
    setPlainToolTip(*m_menuButton, m_model.menuHelp());
    m_menuButton->setAccessibleName(m_model.menuHelp());
}

WorkspaceOpenApplicationIcon WorkspaceOpenMenu::mainIcon() const {
    return WorkspaceOpenApplicationIcon(m_model.preferred, fallbackSymbol, mainButtonIconSize);
}

void WorkspaceOpenMenu::fillMenu() {
    // Clearing first drops the previous opening's actions, and the applications are asked for
    // again rather than taken from the model.
    m_menu->clear();
    const QList<WorkspaceOpenApplication> available = m_refresh.openApplications(m_model.folder).available;
    QList<WorkspaceOpenApplication> known;
    QList<WorkspaceOpenApplication> others;
    // Splits the list into known and other applications while keeping their order; for example, [A
    // known, B other, C known] gives A, C, a separator, then B.
    for (const WorkspaceOpenApplication& application : available)
        (application.isKnown ? known : others).append(application);
    const auto add = [this](const WorkspaceOpenApplication& application) {
        m_menu->addAction(new WorkspaceOpenApplicationButton(
            application, [this, application] { open(application); }, m_menu));
    };
    for (const WorkspaceOpenApplication& application : std::as_const(known))
        add(application);
    // A separator is added only when both groups have entries, so a menu of one kind has no stray
    // line.
    if (!known.isEmpty() && !others.isEmpty())
        m_menu->addSeparator();
    for (const WorkspaceOpenApplication& application : std::as_const(others))
        add(application);
}

void WorkspaceOpenMenu::open(const WorkspaceOpenApplication& application) {
    // The workspace is looked up now: it may have gone since the pass that built this control.
    AppState& state = m_refresh.state();
    // A workspace that has gone makes the choice do nothing.
    if (WorkspaceRuntime* workspace = state.workspace(m_model.workspaceId))
        state.openWorkspace(*workspace, application);
}

void WorkspaceOpenMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RoundedPanel::paint(painter, rect(), cornerRadius,
                        KestrumTheme::withOpacity(KestrumTheme::elevatedBackground(), 0.72),
                        KestrumTheme::border());
    // The separator is 28 pixels tall and vertically centred; on a 30-pixel control it runs from y
    // = 1 to y = 29.
    painter.fillRect(QRectF(mainButtonWidth, (height() - separatorHeight) / 2.0, 1, separatorHeight),
                     KestrumTheme::border());
}

} // namespace kestrum

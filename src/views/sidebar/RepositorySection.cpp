#include "views/sidebar/RepositorySection.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumStyle.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/WindowRefresh.h"
#include "views/sidebar/CreateTaskSheet.h"
#include "views/sidebar/RemoveRepositorySheet.h"
#include "views/sidebar/RemoveTaskConfirmation.h"
#include "views/sidebar/WorkspaceRow.h"

#include <QAbstractButton>
#include <QMargins>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int sectionSpacing = 5;
constexpr int headerSpacing = 8;
constexpr int chevronSize = 10;
constexpr QSize chevronFrame(14, 22);
constexpr QMargins headerPadding(8, 5, 8, 5);
constexpr int boxSize = 12;
constexpr int nameSize = 13;
constexpr int plusFrame = 20;
constexpr int plusSize = 13;

QFont nameFont() {
    return KestrumFonts::system(nameSize, QFont::DemiBold);
}

// The header row, painted as one button: chevron, box and the repository's name on one line, with
// the create-task button at its end. The padded row carries the context menu; the label (the row
// inside its padding, up to the create-task button) is what collapses, the empty space after the name
// included.
class RepositoryHeader final : public QAbstractButton {
public:
    explicit RepositoryHeader(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_createTask = new PlainButton(this);
        m_createTask->setObjectName(QStringLiteral("createTask"));
        m_createTask->setSymbol(Symbol::plus, plusSize);
        m_createTask->setFixedSize(plusFrame, plusFrame);
    }

    PlainButton* createTask() const { return m_createTask; }

    void display(const QString& name, bool collapsed) {
        if (name == m_name && collapsed == m_collapsed && !m_help.isEmpty())
            return;
        m_name = name;
        m_collapsed = collapsed;
        m_help = collapsed ? QStringLiteral("Expand repository") : QStringLiteral("Collapse repository");
        setAccessibleName(name);
        setPlainToolTip(*this, m_help);
        update();
    }

    // The name is elided to the width it gets; measuring it would cost a text shaping per section.
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override {
        return {headerPadding.left() + chevronFrame.width() + headerSpacing + boxSize + headerSpacing +
                    plusFrame + headerPadding.right(),
                headerPadding.top() + chevronFrame.height() + headerPadding.bottom()};
    }

protected:
    bool hitButton(const QPoint& position) const override { return labelRect().contains(position); }

    void resizeEvent(QResizeEvent*) override {
        m_createTask->move(width() - headerPadding.right() - plusFrame, (height() - plusFrame) / 2);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect label = labelRect();
        const QColor text = palette().color(QPalette::WindowText);
        SymbolIcons::paint(painter, QRectF(QPointF(label.left(), label.top()), chevronFrame),
                           m_collapsed ? Symbol::chevronRight : Symbol::chevronDown, chevronSize, text);
        int x = label.left() + chevronFrame.width() + headerSpacing;
        SymbolIcons::paint(painter, QRectF(x, label.top(), boxSize, label.height()), Symbol::shippingBox,
                           boxSize, KestrumTheme::signalOrange());
        x += boxSize + headerSpacing;
        const QFont font = nameFont();
        painter.setFont(font);
        painter.setPen(text);
        const int available = std::max(0, label.right() + 1 - x);
        // One line: a line break in the name shows as a space.
        painter.drawText(QRect(x, label.top(), available, label.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(m_name, Qt::ElideRight, available));
    }

private:
    QRect labelRect() const {
        const QRect inner = rect().marginsRemoved(headerPadding);
        return inner.adjusted(0, 0, -(plusFrame + headerSpacing), 0);
    }

    PlainButton* m_createTask;
    QString m_name;
    bool m_collapsed = false;
    QString m_help;
};

} // namespace

RepositorySection::RepositorySection(AppState& state, WindowRefresh& refresh, const QUuid& repositoryId,
                                     QWidget* parent)
    : QWidget(parent), m_state(state), m_refresh(refresh), m_layout(new QVBoxLayout(this)),
      m_rows(*m_layout, 1) {
    m_repository.id = repositoryId;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(sectionSpacing);

    auto* header = new RepositoryHeader(this);
    header->setObjectName(QStringLiteral("repositoryHeader"));
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &RepositorySection::showHeaderMenu);
    connect(header, &QAbstractButton::clicked, this,
            [this] { m_state.setRepositoryCollapsed(m_repository, !m_repository.isCollapsed); });
    m_header = header;
    m_collapse = header;
    m_createTask = header->createTask();
    connect(m_createTask, &QAbstractButton::clicked, this, &RepositorySection::openCreateTaskSheet);
    m_layout->addWidget(m_header);
}

// Sheets and the confirmation are children of the section, so they go with it.
RepositorySection::~RepositorySection() = default;

void RepositorySection::setRepository(const RepositoryRecord& repository) {
    m_repository = repository;
    static_cast<RepositoryHeader*>(m_header)->display(repository.name, repository.isCollapsed);

    const WorkspaceRuntime* main = m_refresh.workspace(repository.mainWorkspaceId);
    const bool mainExists = main && m_refresh.pathExists(*main);
    const bool performing = m_state.isPerformingTaskOperation();
    m_canCreateTask = !performing && mainExists;
    QString help;
    if (performing)
        help = QStringLiteral("Task operation already in progress");
    else if (main && !mainExists)
        help = QStringLiteral("Restore the main checkout folder before creating a task");
    else
        help = QStringLiteral("Create task");
    m_createTask->setEnabled(m_canCreateTask);
    if (help != m_createTaskHelp) {
        m_createTaskHelp = help;
        m_createTask->setHelp(help);
    }
    updateRows();
}

void RepositorySection::updateRows() {
    QList<QUuid> keys;
    QList<WorkspaceRowModel> models;
    if (!m_repository.isCollapsed) {
        const QList<TaskRecord> tasks = m_refresh.tasks(m_repository);
        keys.reserve(tasks.size() + 1);
        models.reserve(tasks.size() + 1);
        if (const WorkspaceRuntime* main = m_refresh.workspace(m_repository.mainWorkspaceId)) {
            keys.append(main->id());
            models.append(WorkspaceRowModel::make(m_refresh, *main, std::nullopt));
        }
        for (const TaskRecord& task : tasks) {
            if (const WorkspaceRuntime* workspace = m_refresh.workspace(task.workspaceId)) {
                keys.append(task.id);
                models.append(WorkspaceRowModel::make(m_refresh, *workspace, task));
            }
        }
    }
    const QList<WorkspaceRow*> rows = m_rows.sync(keys, [this](const QUuid&) {
        auto* row = new WorkspaceRow(m_state, this);
        row->setRemoveAction([this, row] {
            if (row->model().task)
                confirmTaskRemoval(*row->model().task);
        });
        return row;
    });
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i]->setModel(models[i]);
}

void RepositorySection::showHeaderMenu(const QPoint& position) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("repositoryMenu"));
    QAction* remove = menu->addAction(QStringLiteral("Remove Repository..."));
    KestrumStyle::setDestructive(*remove);
    connect(remove, &QAction::triggered, this, &RepositorySection::openRemoveRepositorySheet);
    menu->popup(m_header->mapToGlobal(position));
}

void RepositorySection::openCreateTaskSheet() {
    if (m_createSheet && m_createSheet->isVisible())
        return;
    m_createSheet = new CreateTaskSheet(m_state, m_refresh, m_repository.id, this);
    m_createSheet->open();
}

void RepositorySection::openRemoveRepositorySheet() {
    if (m_removeSheet && m_removeSheet->isVisible())
        return;
    m_removeSheet = new RemoveRepositorySheet(m_state, m_refresh, m_repository.id, this);
    m_removeSheet->open();
}

void RepositorySection::confirmTaskRemoval(const TaskRecord& task) {
    if (!m_confirmation || !m_confirmation->isVisible()) {
        m_confirmation = new RemoveTaskConfirmation(m_state, m_refresh, this);
        m_confirmation->setTask(task);
        m_confirmation->open();
        return;
    }
    m_confirmation->setTask(task);
}

} // namespace kestrum

/*
 * A dialog sheet for creating a task in one repository. The user types a task name, picks a base
 * branch and a branch prefix, sees a preview of the branch to be made, and presses Create. The
 * branch options arrive asynchronously from the state the first time the sheet is shown, and the
 * options group stays disabled until then. updateDerived is where the picker's entries, the
 * preview and the Create button's enablement are recomputed, and every input change routes through
 * it.
 */
#include "views/sidebar/CreateTaskSheet.h"

#include "platform/SymbolIcons.h"
#include "services/git/GitWorktreeService.h"
#include "state/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/ProminentButton.h"
#include "views/kit/SymbolImage.h"
#include "views/kit/WindowRefresh.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int bodySize = 13;

// A one-pixel divider across the width.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KestrumTheme::border()); }
};

} // namespace

QStringList CreateTaskSheet::availableBaseBranches(const QStringList& baseBranches,
                                                   const QString& selectedBaseBranch) {
    // With no known branches the list is just the selection. A selection not in the list goes
    // first; for example, branches [dev, main] with selection "release" give [release, dev, main].
    const QStringList list = baseBranches.isEmpty() ? QStringList{selectedBaseBranch} : baseBranches;
    if (list.contains(selectedBaseBranch))
        return list;
    return QStringList{selectedBaseBranch} + list;
}

QString CreateTaskSheet::branchPreview(const QString& taskName, const QString& branchPrefix) {
    try {
        // branchPrefix throws for a prefix it rejects, and the preview then shows a fixed
        // placeholder instead of a branch name.
        const QString prefix = GitWorktreeService::branchPrefix(branchPrefix);
        // The name as typed: outer spaces become dashes that the slug trims.
        return prefix + u'/' + GitWorktreeService::slug(taskName);
    } catch (const GitWorktreeServiceError&) {
        return QStringLiteral("Branch preview");
    }
}

bool CreateTaskSheet::canCreate(const QString& taskName, const QString& selectedBaseBranch,
                                const QString& branchPrefix) {
    // The name and the base must each hold more than whitespace. The prefix counts as valid
    // exactly when branchPrefix does not throw; its result is unused here.
    if (taskName.trimmed().isEmpty() || selectedBaseBranch.trimmed().isEmpty())
        return false;
    try {
        GitWorktreeService::branchPrefix(branchPrefix);
        return true;
    } catch (const GitWorktreeServiceError&) {
        return false;
    }
}

CreateTaskSheet::CreateTaskSheet(AppState& state, WindowRefresh& refresh, const QUuid& repositoryId,
                                 QWidget* parent)
    : RepositorySheet(state, refresh, repositoryId, QStringLiteral("Create Task"), sheetWidth, parent) {
    setObjectName(QStringLiteral("createTaskSheet"));
    // The subtitle starts empty; showRepository fills in the repository's name.
    m_subtitle = new PlainLabel({}, KestrumFonts::system(11), KestrumTheme::mutedSteel(), this);
    m_subtitle->setObjectName(QStringLiteral("createTaskSubtitle"));
    m_subtitle->setWordWrap(true);
    header().addWidget(m_subtitle);
    QVBoxLayout& column = this->column();

    m_taskName = new QLineEdit(this);
    m_taskName->setObjectName(QStringLiteral("taskName"));
    m_taskName->setPlaceholderText(QStringLiteral("Task name"));
    // Assistive technology names each field by its label's words (a placeholder is no name).
    m_taskName->setAccessibleName(QStringLiteral("Task name"));
    column.addWidget(m_taskName);

    m_options = new QWidget(this);
    m_options->setObjectName(QStringLiteral("taskOptions"));
    // Stays disabled until applyOptions receives the repository's branches, so no base or prefix
    // can be chosen before the defaults exist.
    m_options->setEnabled(false);
    auto* options = new QVBoxLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(12);
    options->addWidget(new Divider(m_options));
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    auto* pickerLabel = new PlainLabel(QStringLiteral("Base branch"), m_options);
    pickerLabel->setObjectName(QStringLiteral("baseBranchLabel"));
    pickerRow->addWidget(pickerLabel);
    m_picker = new QComboBox(m_options);
    m_picker->setObjectName(QStringLiteral("baseBranch"));
    m_picker->setAccessibleName(QStringLiteral("Base branch"));
    // On Linux assistive technology names a pop-up button by its value and its field by the label
    // that names it as its buddy.
    pickerLabel->setBuddy(m_picker);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pickerRow->addWidget(m_picker, 1);
    options->addLayout(pickerRow);
    m_prefix = new QLineEdit(m_options);
    m_prefix->setObjectName(QStringLiteral("branchPrefix"));
    m_prefix->setPlaceholderText(QStringLiteral("Branch prefix"));
    m_prefix->setAccessibleName(QStringLiteral("Branch prefix"));
    options->addWidget(m_prefix);
    auto* previewRow = new QHBoxLayout;
    previewRow->setSpacing(6);
    auto* symbol = new SymbolImage(Symbol::branch, bodySize, QSize(bodySize + 2, bodySize + 2), m_options);
    symbol->setColor(KestrumTheme::mutedSteel());
    previewRow->addWidget(symbol);
    m_preview = new ElidedLabel(Qt::ElideMiddle, m_options);
    m_preview->setObjectName(QStringLiteral("branchPreview"));
    m_preview->setFont(KestrumFonts::monospaced(11));
    m_preview->setTextColor(KestrumTheme::mutedSteel());
    previewRow->addWidget(m_preview, 1);
    options->addLayout(previewRow);
    column.addWidget(m_options);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelCreateTask"));
    buttons->addWidget(m_cancel);
    m_create = new ProminentButton(QStringLiteral("Create"), this);
    m_create->setObjectName(QStringLiteral("createTaskButton"));
    m_create->setTint(KestrumTheme::signalOrange());
    // Return anywhere in the sheet presses it, and only while it is enabled.
    m_create->setDefault(true);
    buttons->addWidget(m_create);
    column.addLayout(buttons);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_create, &QAbstractButton::clicked, this, &CreateTaskSheet::create);
    connect(m_taskName, &QLineEdit::textChanged, this, &CreateTaskSheet::updateDerived);
    connect(m_prefix, &QLineEdit::textChanged, this, &CreateTaskSheet::updateDerived);
    // Queued: a new choice may change the picker's own entries, which it must not see while it
    // announces the choice.
    connect(
        m_picker, &QComboBox::currentIndexChanged, this,
        [this] {
            // A negative index means no entry is current, and the held selection is left as it
            // was.
            if (m_picker->currentIndex() < 0)
                return;
            // The held selection, not the picker, is what syncBranchItems restores the picker to.
            m_selectedBaseBranch = m_picker->currentText();
            updateDerived();
        },
        Qt::QueuedConnection);
    refreshFromState();
    setKeyboardStart(*m_taskName);
}

bool CreateTaskSheet::canCreate() const {
    return canCreate(m_taskName->text(), m_selectedBaseBranch, m_prefix->text());
}

void CreateTaskSheet::create() {
    // The trimmed name is what goes to the state; a name of only spaces is refused both here and
    // in canCreate.
    const QString name = m_taskName->text().trimmed();
    // While another operation runs the state would drop the request without a word: stay open.
    if (!canCreate() || name.isEmpty() || state().isPerformingTaskOperation())
        return;
    // Base and prefix go as held; the state trims and normalises them.
    state().createTask(repositoryId(), name, m_selectedBaseBranch, m_prefix->text());
    // accept closes the sheet right after the request is handed to the state.
    accept();
}

void CreateTaskSheet::showEvent(QShowEvent* event) {
    RepositorySheet::showEvent(event);
    // Options are requested only once, on the first show; later shows keep what has arrived.
    if (m_optionsRequested)
        return;
    m_optionsRequested = true;
    // The answer may come before the call returns, or after the sheet is gone.
    state().taskCreationOptions(repositoryId(),
                                [sheet = QPointer<CreateTaskSheet>(this)](TaskCreationOptions options) {
                                    // The QPointer becomes null if the sheet is deleted, so an
                                    // answer that arrives late is dropped.
                                    if (sheet)
                                        sheet->applyOptions(options);
                                });
}

void CreateTaskSheet::applyOptions(const TaskCreationOptions& options) {
    // Only the first answer is taken, so a second delivery cannot reset the prefix the user may
    // have edited.
    if (m_didLoadOptions)
        return;
    m_baseBranches = options.baseBranches;
    m_selectedBaseBranch = options.defaultBaseBranch;
    m_didLoadOptions = true;
    // setText emits textChanged, so updateDerived also runs from here before the explicit call
    // below.
    m_prefix->setText(options.defaultBranchPrefix);
    m_options->setEnabled(true);
    updateDerived();
}

void CreateTaskSheet::showRepository() {
    // For example, a repository named api gives "Kestrum creates a branch and managed worktree for
    // api."
    const QString subtitle = u"Kestrum creates a branch and managed worktree for " + repository().name + u'.';
    // The height is refitted only when the text changed, since a new subtitle may wrap to a
    // different number of lines.
    if (m_subtitle->text() != subtitle) {
        m_subtitle->setText(subtitle);
        fitHeight();
    }
    updateDerived();
}

void CreateTaskSheet::updateDerived() {
    syncBranchItems();
    m_preview->setText(branchPreview(m_taskName->text(), m_prefix->text()));
    // While another task operation runs, Create stays disabled and its help says why; otherwise
    // the help is cleared.
    const bool performing = state().isPerformingTaskOperation();
    m_create->setEnabled(canCreate() && !performing);
    m_create->setHelp(performing ? QStringLiteral("Task operation already in progress") : QString());
}

void CreateTaskSheet::syncBranchItems() {
    const QStringList items = availableBaseBranches(m_baseBranches, m_selectedBaseBranch);
    // Signals are blocked so that clearing and refilling the picker posts no selection changes
    // that would overwrite m_selectedBaseBranch.
    const QSignalBlocker blocker(m_picker);
    // The picker is rebuilt only when the entries differ from those last shown.
    if (items != m_shownBranches) {
        m_picker->clear();
        m_picker->addItems(items);
        m_shownBranches = items;
    }
    // availableBaseBranches always includes the selection, so indexOf finds it; an empty selection
    // appears as an empty entry.
    m_picker->setCurrentIndex(int(items.indexOf(m_selectedBaseBranch)));
}

} // namespace kestrum

/*
 * Base dialog for a sheet about one repository. It builds a padded column whose header layout
 * holds a bold title. On each refresh pass it reloads the repository's record from the state and
 * then calls showRepository. It closes the sheet instead when the repository is gone while the
 * sheet is visible. The dialog deletes itself when closed.
 */
#include "views/sidebar/RepositorySheet.h"

#include "state/AppState.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/PlainText.h"
#include "views/kit/WindowRefresh.h"

#include <QVBoxLayout>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int padding = 22;
constexpr int spacing = 16;
constexpr int headerSpacing = 5;

} // namespace

RepositorySheet::RepositorySheet(AppState& state, WindowRefresh& refresh, const QUuid& repositoryId,
                                 const QString& title, int width, QWidget* parent)
    : QDialog(parent), m_state(state), m_width(width), m_column(new QVBoxLayout(this)),
      m_header(new QVBoxLayout) {
    // Only the id is set here; the rest of the record is filled in by the first pass.
    m_repository.id = repositoryId;
    // A dialog with a title and a close button: nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setFixedWidth(width);
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    m_header->setSpacing(headerSpacing);
    auto* heading = new PlainLabel(title, this);
    heading->setFont(KestrumFonts::system(18, QFont::Bold));
    m_header->addWidget(heading);
    m_column->addLayout(m_header);
    connect(&refresh, &WindowRefresh::pass, this, &RepositorySheet::refreshFromState);
}

void RepositorySheet::refreshFromState() {
    const QList<RepositoryRecord>& repositories = m_state.repositories();
    const auto found = std::find_if(repositories.cbegin(), repositories.cend(),
                                    [&](const RepositoryRecord& r) { return r.id == m_repository.id; });
    if (found != repositories.cend()) {
        m_repository = *found;
    } else if (isVisible()) {
        reject();
        return;
    }
    showRepository();
}

void RepositorySheet::setKeyboardStart(QWidget& control) {
    m_keyboardStart = &control;
    // Already the window's focus child before it shows, so that activation, whenever it comes, hands
    // the keys there; a popup still closing hands them back there too.
    control.setFocus(Qt::OtherFocusReason);
}

void RepositorySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_keyboardStart && m_keyboardStart->isEnabled())
        m_keyboardStart->setFocus(Qt::OtherFocusReason);
}

void RepositorySheet::fitHeight() {
    m_column->activate();
    // Layouts with wrapped text are measured at the sheet's fixed width; activate first brings the
    // layout up to date.
    setFixedHeight(m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(m_width)
                                                 : m_column->totalSizeHint().height());
}

} // namespace kestrum

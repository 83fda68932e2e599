/*
 * Lists the repositories the user hid inside a Disclosure whose label is an eye-slash symbol, the
 * word "Hidden" and a count. setRepositories drops repeated ids, updates the count and the
 * header's accessible name when the count text changes, then has KeyedChildren sync one Line per
 * remaining id and gives each its root. Each Line's button emits unhideRequested with the id
 * captured when the line was made, so a click names the repository by id alone.
 */
#include "views/inspector/overview/HiddenObservedRepositoriesDisclosure.h"

#include "platform/FileUrl.h"
#include "platform/SymbolIcons.h"
#include "state/ObservedRepositoryRuntime.h"
#include "views/inspector/overview/Disclosure.h"
#include "views/inspector/overview/PathDisplay.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainButton.h"
#include "views/kit/PlainText.h"
#include "views/kit/SymbolGlyph.h"

#include <QAccessible>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrum {

HiddenObservedRepositoriesDisclosure::Line::Line(QWidget* parent)
    : QWidget(parent), m_name(new ElidedLabel(Qt::ElideMiddle)), m_path(new ElidedLabel(Qt::ElideMiddle)),
      m_show(new PlainButton) {
    // A fixed height keeps each line at its hint however tall the list becomes.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* symbol = new SymbolGlyph(Symbol::eyeSlash, 11);
    symbol->setColor(KestrumTheme::mutedSteel());
    m_name->setFont(KestrumFonts::system(11, QFont::DemiBold));
    m_name->setTextColor(KestrumTheme::warmPaper());
    m_path->setFont(KestrumFonts::monospaced(9));
    m_path->setTextColor(KestrumTheme::mutedSteel());
    m_show->setSymbol(Symbol::eye, 12);
    m_show->setColor(KestrumTheme::worktreeTeal());
    m_show->setHelp(QStringLiteral("Show repository"));
    // Reached with Tab; a click does not move the keyboard focus onto it.
    m_show->setFocusPolicy(Qt::TabFocus);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_path);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(symbol);
    // The texts take all spare width, which keeps the button at the trailing edge.
    row->addLayout(texts, 1);
    row->addWidget(m_show);
}

void HiddenObservedRepositoriesDisclosure::Line::setRoot(const QUrl& root) {
    const QString path = urlPath(root);
    // The name is the last component of the root's local path.
    m_name->setText(QFileInfo(path).fileName());
    // Compared first so an unchanged name is not set again on every pass.
    if (accessibleName() != m_name->text())
        setAccessibleName(m_name->text());
    m_path->setText(compactPathDisplay(path));
    // The full path goes into the tooltip, since the shown path is shortened and may also be
    // elided.
    setPlainToolTip(*m_path, path);
}

QString HiddenObservedRepositoriesDisclosure::Line::name() const {
    return m_name->text();
}

QString HiddenObservedRepositoriesDisclosure::Line::shownPath() const {
    return m_path->text();
}

// m_lines is built on m_linesLayout, which the declaration order makes first.
HiddenObservedRepositoriesDisclosure::HiddenObservedRepositoriesDisclosure(QWidget* parent)
    : QWidget(parent), m_label(new QWidget),
      m_count(new PlainLabel(QString(), KestrumFonts::monospaced(10, QFont::DemiBold),
                             KestrumTheme::mutedSteel())),
      m_content(new QWidget), m_linesLayout(new QVBoxLayout(m_content)), m_lines(*m_linesLayout) {
    auto* labelRow = new QHBoxLayout(m_label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(7);
    auto* symbol = new SymbolGlyph(Symbol::eyeSlash, 10);
    symbol->setColor(KestrumTheme::mutedSteel());
    labelRow->addWidget(symbol);
    labelRow->addWidget(new PlainLabel(QStringLiteral("Hidden"), KestrumFonts::system(11, QFont::DemiBold),
                                       KestrumTheme::mutedSteel()));
    labelRow->addWidget(m_count);
    labelRow->addStretch(1);

    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(8);
    // The disclosure reparents label and content into its header and column; 8 px lie between
    // header and open content.
    m_disclosure = new Disclosure(m_label, m_content, 8);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_disclosure);
}

QString HiddenObservedRepositoriesDisclosure::countText() const {
    return m_count->text();
}

void HiddenObservedRepositoriesDisclosure::setRepositories(
    const QList<const ObservedRepositoryRuntime*>& repositories) {
    // One line per id, also when a state file lists a repository twice.
    QList<QUuid> keys;
    // Parallel to keys: roots[i] belongs to keys[i].
    QList<QUrl> roots;
    for (const ObservedRepositoryRuntime* repository : repositories) {
        // The first occurrence of an id wins, so discovery order is kept.
        if (keys.contains(repository->id()))
            continue;
        keys.append(repository->id());
        roots.append(repository->record().root);
    }
    const QString count = QString::number(keys.size());
    // Only on a change of the count, for example from "2" to "3", is the header renamed to
    // "Hidden, 3" and the rename announced.
    if (m_count->text() != count) {
        m_count->setText(count);
        // The header is named by its label: the word and the count it shows.
        m_label->setAccessibleName(QStringLiteral("Hidden, ") + count);
        // Sent for the header because that is the widget assistive technology reads, and its name
        // comes from the label's accessible name.
        QAccessibleEvent renamed(&m_disclosure->header(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    // The factory captures the id by value; the line never holds the runtime.
    m_shownLines = m_lines.sync(keys, [this](const QUuid& id) {
        auto* line = new Line;
        connect(&line->showButton(), &QAbstractButton::clicked, this,
                [this, id] { Q_EMIT unhideRequested(id); });
        return line;
    });
    // The synced lines come back in the order of keys, so index i pairs each line with its root.
    for (qsizetype i = 0; i < keys.size(); ++i)
        m_shownLines[i]->setRoot(roots[i]);
}

} // namespace kestrum

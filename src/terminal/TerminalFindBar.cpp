#include "TerminalFindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace kestrum {

TerminalFindBar::TerminalFindBar(QWidget* parent)
    : QFrame(parent), m_field(new QLineEdit(this)), m_matchCase(new QCheckBox(tr("Match case"), this)),
      m_status(new QLabel(this)), m_previous(new QToolButton(this)), m_next(new QToolButton(this)),
      m_close(new QToolButton(this)) {
    setObjectName(QStringLiteral("terminalFindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_field->setObjectName(QStringLiteral("terminalFindField"));
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    m_matchCase->setObjectName(QStringLiteral("terminalFindMatchCase"));
    m_status->setObjectName(QStringLiteral("terminalFindStatus"));
    m_previous->setObjectName(QStringLiteral("terminalFindPrevious"));
    m_previous->setArrowType(Qt::UpArrow);
    m_previous->setToolTip(tr("Previous"));
    m_next->setObjectName(QStringLiteral("terminalFindNext"));
    m_next->setArrowType(Qt::DownArrow);
    m_next->setToolTip(tr("Next"));
    m_close->setObjectName(QStringLiteral("terminalFindClose"));
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setToolTip(tr("Close"));
    // Assistive technology names each control by the words the bar shows for it: a placeholder, an
    // arrow or a cross is no name.
    setAccessibleName(m_field->placeholderText());
    m_field->setAccessibleName(m_field->placeholderText());
    m_matchCase->setAccessibleName(m_matchCase->text());
    for (QToolButton* button : {m_previous, m_next, m_close})
        button->setAccessibleName(button->toolTip());

    // Room for about 24 characters (a long number, a short phrase) beside the clear button.
    const QFontMetrics metrics(m_field->font());
    m_field->setMinimumWidth(m_field->sizeHint().width() + metrics.horizontalAdvance(QString(24, u'0')) -
                             metrics.horizontalAdvance(QString(17, u'x')));
    // The bar is sized once when it opens: the status keeps room for its longest text.
    const QFontMetrics statusMetrics(m_status->font());
    m_status->setMinimumWidth(
        std::max(statusMetrics.horizontalAdvance(tr("No matches")),
                 statusMetrics.horizontalAdvance(tr("%1 of %2").arg(99999).arg(99999))));
    // A click anywhere on the bar (its buttons, the match-case box) keeps the keys in the field.
    setFocusProxy(m_field);
    setFocusPolicy(Qt::ClickFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(m_field);
    layout->addWidget(m_status);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_close);

    connect(m_field, &QLineEdit::textChanged, this, &TerminalFindBar::searchChanged);
    connect(m_matchCase, &QCheckBox::toggled, this, &TerminalFindBar::searchChanged);
    connect(m_previous, &QToolButton::clicked, this, &TerminalFindBar::previousRequested);
    connect(m_next, &QToolButton::clicked, this, &TerminalFindBar::nextRequested);
    connect(m_close, &QToolButton::clicked, this, &TerminalFindBar::closeRequested);
    setStatus(-1, 0);
}

QString TerminalFindBar::text() const {
    return m_field->text();
}

bool TerminalFindBar::matchesCase() const {
    return m_matchCase->isChecked();
}

void TerminalFindBar::setStatus(int current, int count) {
    if (m_field->text().isEmpty())
        m_status->clear();
    else if (count == 0)
        m_status->setText(tr("No matches"));
    else
        m_status->setText(tr("%1 of %2").arg(current + 1).arg(count));
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
}

void TerminalFindBar::activate() {
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

bool TerminalFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT closeRequested();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                Q_EMIT previousRequested();
            else
                Q_EMIT nextRequested();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kestrum

#include "TerminalFindBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace kestrum {

TerminalFindBar::TerminalFindBar(QWidget* parent)
    : QFrame(parent), m_field(new QLineEdit(this)), m_matchCase(new QCheckBox(tr("&Match case"), this)),
      m_status(new QLabel(this)), m_previous(new QToolButton(this)), m_next(new QToolButton(this)),
      m_close(new QToolButton(this)) {
    setObjectName(QStringLiteral("terminalFindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_field->setObjectName(QStringLiteral("terminalFindField"));
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_matchCase->setObjectName(QStringLiteral("terminalFindMatchCase"));
    // Alt+M works inside the bar only (handleBarKey): as a window-wide mnemonic it would fire while the
    // keyboard is in the sidebar or the inspector.
    m_matchCase->setShortcut(QKeySequence());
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
    m_matchCase->setAccessibleName(tr("Match case"));
    for (QToolButton* button : {m_previous, m_next, m_close})
        button->setAccessibleName(button->toolTip());
    // The field's clear button is Qt's, named by its action's text (and its tooltip with it).
    if (auto* clear = m_field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(tr("Clear"));
    for (QWidget* control : controls())
        control->installEventFilter(this);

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

QList<QWidget*> TerminalFindBar::controls() const {
    return {m_field, m_matchCase, m_previous, m_next, m_close};
}

bool TerminalFindBar::handleBarKey(QObject* control, const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers =
        key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key.key()) {
    case Qt::Key_Escape:
        Q_EMIT closeRequested();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On a button Return presses it; elsewhere it walks the matches.
        if (auto* button = qobject_cast<QToolButton*>(control)) {
            button->click();
        } else if (modifiers & Qt::ShiftModifier) {
            Q_EMIT previousRequested();
        } else {
            Q_EMIT nextRequested();
        }
        return true;
    case Qt::Key_M:
        if (modifiers != Qt::AltModifier)
            return false;
        m_matchCase->toggle();
        return true;
    case Qt::Key_F:
        // The terminal's find key again: back to the text, selected for a new search.
        if (modifiers != (Qt::ControlModifier | Qt::ShiftModifier))
            return false;
        activate();
        return true;
    default:
        return false;
    }
}

bool TerminalFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && handleBarKey(watched, *static_cast<QKeyEvent*>(event)))
        return true;
    return QFrame::eventFilter(watched, event);
}

void TerminalFindBar::keyPressEvent(QKeyEvent* event) {
    // What the focused control left: the terminal behind the bar would send it to its program.
    event->accept();
}

bool TerminalFindBar::focusNextPrevChild(bool next) {
    // While hiding, the terminal takes the keys back (TerminalView::closeFindBar).
    if (!isVisible())
        return QFrame::focusNextPrevChild(next);
    const QList<QWidget*> chain = controls();
    const qsizetype count = chain.size();
    qsizetype index = chain.indexOf(QApplication::focusWidget());
    if (index < 0)
        index = next ? count - 1 : 0;
    for (qsizetype step = 1; step <= count; ++step) {
        QWidget* candidate = chain[(index + (next ? step : count - step)) % count];
        if (candidate->isEnabled() && candidate->isVisible()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            break;
        }
    }
    return true;
}

} // namespace kestrum

/*
 * Copies its value to the clipboard on a click, then shows a teal check mark with the help
 * "Copied" until a reset puts the copy symbol back. The reset runs through the scheduler set on
 * the button, or otherwise a single-shot timer tied to the button.
 */
#include "views/inspector/overview/CopyButton.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumTheme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace kestrum {

namespace {

constexpr int symbolSize = 9;

} // namespace

// Fixed to side by side pixels.
CopyButton::CopyButton(QWidget* parent) : PlainButton(parent) {
    setFixedSize(side, side);
    // Reached by Tab; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    // Sets the copy symbol, muted color and "Copy" help, which the button would otherwise lack
    // until the first click.
    setDidCopy(false);
    connect(this, &QAbstractButton::clicked, this, &CopyButton::copy);
}

void CopyButton::setResetScheduler(ResetScheduler scheduler) {
    m_scheduler = std::move(scheduler);
}

void CopyButton::copy() {
    // Replaces every format the clipboard held, as clearing it first would.
    QGuiApplication::clipboard()->setText(m_value, QClipboard::Clipboard);
    setDidCopy(true);
    // A scheduler the button does not own may run the reset after the button is gone, and the
    // QPointer is then null.
    QPointer<CopyButton> self(this);
    auto reset = [self] {
        if (self)
            self->setDidCopy(false);
    };
    if (m_scheduler)
        m_scheduler(resetDelay, std::move(reset));
    else
        QTimer::singleShot(resetDelay, this, std::move(reset));
}

void CopyButton::setDidCopy(bool didCopy) {
    m_didCopy = didCopy;
    setSymbol(didCopy ? Symbol::checkmark : Symbol::copy, symbolSize);
    setColor(didCopy ? KestrumTheme::worktreeTeal() : KestrumTheme::mutedSteel());
    setHelp(didCopy ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

} // namespace kestrum

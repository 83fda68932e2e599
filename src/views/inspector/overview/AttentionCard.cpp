/*
 * Builds the card's content as a row: the symbol aligned to the top beside a column of two
 * wrapping labels, the bold title over the muted detail. setState() sets the symbol, its status
 * color and both texts from one test for the error state, so any other state shows the
 * waiting-for-input form. The constructor starts in the waiting state, so the labels are never
 * empty. title() and detail() read back what the labels show.
 */
#include "views/inspector/overview/AttentionCard.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/SessionStatus.h"
#include "views/kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrum {

AttentionCard::AttentionCard(QWidget* parent)
    : KestrumCard(parent), m_symbol(new SymbolGlyph(Symbol::personQuestion, 19)),
      m_title(new PlainLabel(QString(), KestrumFonts::system(12, QFont::DemiBold),
                             palette().color(QPalette::WindowText))),
      m_detail(new PlainLabel(QString(), KestrumFonts::system(10), KestrumTheme::mutedSteel())) {
    auto* content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Aligned to the top so the symbol stays beside the title's first line when the texts wrap.
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    m_title->setWordWrap(true);
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    // Stretch factor 1 gives the texts all the width the symbol leaves.
    row->addLayout(texts, 1);
    setContent(content);
    setState(SessionState::waitingForUser);
}

bool AttentionCard::needsAttention(SessionState state) {
    // Any other state, such as a running session, returns false.
    return state == SessionState::waitingForUser || state == SessionState::error;
}

void AttentionCard::setState(SessionState state) {
    const bool error = state == SessionState::error;
    m_symbol->setName(error ? Symbol::warningFilled : Symbol::personQuestion);
    // The color comes from the state itself, so waiting and error each keep their own status
    // color.
    m_symbol->setColor(statusColor(state));
    m_title->setText(error ? QStringLiteral("Session needs attention")
                           : QStringLiteral("Claude Code is waiting for input"));
    m_detail->setText(error ? QStringLiteral("Open the terminal to inspect what happened.")
                            : QStringLiteral("Open the terminal to continue."));
}

QString AttentionCard::title() const {
    return m_title->text();
}

QString AttentionCard::detail() const {
    return m_detail->text();
}

} // namespace kestrum

/*
 * Builds a card with a coral warning glyph beside a bold "Workspace unavailable" title and a
 * word-wrapped message; only the message changes after construction, through setMessage, and
 * message() reads it back.
 */
#include "views/inspector/overview/WorkspaceIssueCard.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrum {

WorkspaceIssueCard::WorkspaceIssueCard(QWidget* parent)
    : KestrumCard(parent),
      m_message(new PlainLabel(QString(), KestrumFonts::system(10), KestrumTheme::mutedSteel())) {
    auto* content = new QWidget;
    // Expanding width lets the wrapped message use the card's full width rather than its narrow
    // preferred width.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* symbol = new SymbolGlyph(Symbol::warningFilled, 18);
    symbol->setColor(KestrumTheme::errorCoral());
    // Top alignment keeps the glyph beside the title when the message wraps onto several lines.
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* title =
        new PlainLabel(QStringLiteral("Workspace unavailable"), KestrumFonts::system(12, QFont::DemiBold),
                       palette().color(QPalette::WindowText));
    texts->addWidget(title);
    m_message->setWordWrap(true);
    // Selectable by mouse and keyboard so the reason can be copied.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(m_message);
    // The stretch gives the text column all width left after the glyph.
    row->addLayout(texts, 1);
    setContent(content);
}

QString WorkspaceIssueCard::message() const {
    return m_message->text();
}

void WorkspaceIssueCard::setMessage(const QString& message) {
    m_message->setText(message);
}

} // namespace kestrum

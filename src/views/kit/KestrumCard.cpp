/*
 * Lays out one replaceable content widget in a padded vertical box and paints a rounded elevated
 * panel with a border behind it. setContent swaps the widget, and paintEvent draws the panel under
 * whatever the card holds.
 */
#include "views/kit/KestrumCard.h"

#include "views/kit/KestrumTheme.h"
#include "views/kit/RoundedPanel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

KestrumCard::KestrumCard(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void KestrumCard::setContent(QWidget* content) {
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deleted later, not at once; because m_content is a QPointer, content deleted elsewhere
        // reads as null and skips this step.
        m_content->deleteLater();
    }
    m_content = content;
    if (!content)
        return;
    // A growing content takes the full width; a fixed one would be centred without the alignment.
    const bool grows = content->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
    m_layout->addWidget(content, 0, grows ? Qt::Alignment() : Qt::AlignLeft);
}

void KestrumCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedPanel::paint(painter, rect(), cornerRadius, KestrumTheme::elevatedBackground(),
                        KestrumTheme::border());
}

} // namespace kestrum

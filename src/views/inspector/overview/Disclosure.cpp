#include "views/inspector/overview/Disclosure.h"

#include "platform/SymbolIcons.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int chevronSize = 11;
constexpr int chevronSpacing = 6;

} // namespace

// The clickable header; its label's children take no clicks of their own, so a click anywhere
// reaches it.
class Disclosure::Header : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

Disclosure::Disclosure(QWidget* label, QWidget* content, int contentSpacing, QWidget* parent)
    : QWidget(parent), m_header(new Header), m_chevron(new SymbolGlyph(Symbol::chevronRight, chevronSize)),
      m_content(content) {
    m_header->setFocusPolicy(Qt::TabFocus);
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_chevron->setColor(KestrumTheme::mutedSteel());
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(chevronSpacing);
    headerRow->addWidget(m_chevron);
    headerRow->addWidget(label, 1);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button the label's texts would take the button text colour over their own.
    label->setBackgroundRole(QPalette::Window);
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(contentSpacing);
    column->addWidget(m_header);
    column->addWidget(content);
    content->setVisible(false);
}

void Disclosure::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_chevron->setName(expanded ? Symbol::chevronDown : Symbol::chevronRight);
    m_content->setVisible(expanded);
    Q_EMIT expandedChanged(expanded);
}

} // namespace kestrum

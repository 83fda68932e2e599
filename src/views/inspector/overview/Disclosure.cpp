/*
 * Builds the expandable section: a private Header button holds the chevron and the caller's label
 * in a row, and the content sits below it in a column, hidden at first. A click on the header
 * flips the open flag through setExpanded, which swaps the chevron, shows or hides the content,
 * tells assistive technology that the expanded and collapsed states changed and emits
 * expandedChanged. The header works out its accessible name from the label each time it is asked,
 * through labelWords, so a label renamed later is heard by its new name.
 */
#include "views/inspector/overview/Disclosure.h"

#include "platform/SymbolIcons.h"
#include "views/kit/AccessibleItem.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int chevronSize = 11;
constexpr int chevronSpacing = 6;
constexpr qreal focusRadius = 4;

// The words of a header's label: its accessible name or text, else the first words of a widget in it.
QString labelWords(const QWidget& label) {
    // Depth first: the widget's own accessible name wins over a QLabel's text, and only when both
    // are empty are the direct children tried, in child order, each by the same rules.
    if (!label.accessibleName().isEmpty())
        return label.accessibleName();
    if (const auto* text = qobject_cast<const QLabel*>(&label); text && !text->text().isEmpty())
        return text->text();
    for (const QWidget* inner : label.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (const QString words = labelWords(*inner); !words.isEmpty())
            return words;
    }
    return {};
}

} // namespace

// The clickable header; its label's children take no clicks of their own, so a click anywhere
// reaches it. Assistive technology reads an expandable button named by the label.
class Disclosure::Header : public QAbstractButton, public AccessibleItem {
public:
    // The constructor lays the label into this header, which makes the header its parent, and the
    // disclosure's column makes the disclosure the header's parent, so both references stay valid
    // while the header lives.
    Header(const Disclosure& disclosure, const QWidget& label) : m_disclosure(disclosure), m_label(label) {}
    // Sizes come from the row layout the Disclosure constructor installs; before that both hints
    // are invalid sizes.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleItemName() const override { return labelWords(m_label); }
    // Built afresh on each query, so expanded and collapsed are always opposite and follow the
    // disclosure's flag.
    QAccessible::State accessibleState() const override {
        QAccessible::State state;
        state.expandable = true;
        state.expanded = m_disclosure.isExpanded();
        state.collapsed = !m_disclosure.isExpanded();
        return state;
    }

protected:
    // Only the focus ring is drawn here; the chevron and label are child widgets that paint
    // themselves.
    void paintEvent(QPaintEvent*) override {
        if (!FocusRing::shows(*this))
            return;
        QPainter painter(this);
        FocusRing::paint(painter, QRectF(rect()), focusRadius);
    }
    // The whole rectangle counts, so a click in the gap between chevron and label, or beside them,
    // also toggles.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    const Disclosure& m_disclosure;
    const QWidget& m_label;
};

Disclosure::Disclosure(QWidget* label, QWidget* content, int contentSpacing, QWidget* parent)
    : QWidget(parent), m_header(new Header(*this, *label)),
      m_chevron(new SymbolGlyph(Symbol::chevronRight, chevronSize)), m_content(content) {
    // Reached with Tab; a mouse click toggles without moving the keyboard focus.
    m_header->setFocusPolicy(Qt::TabFocus);
    // A fixed height keeps the header at its hint while the open content takes the extra space.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_chevron->setColor(KestrumTheme::mutedSteel());
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(chevronSpacing);
    headerRow->addWidget(m_chevron);
    headerRow->addWidget(label, 1);
    // Qt also stops mouse delivery to the label's children, so every click inside the label lands
    // on the header.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button the label's texts would take the button text colour over their own.
    label->setBackgroundRole(QPalette::Window);
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(contentSpacing);
    column->addWidget(m_header);
    column->addWidget(content);
    // Matches m_expanded starting false.
    content->setVisible(false);
}

void Disclosure::setExpanded(bool expanded) {
    // No second signal or announcement when the state is unchanged.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_chevron->setName(expanded ? Symbol::chevronDown : Symbol::chevronRight);
    m_content->setVisible(expanded);
    // Both flags are marked as changed, since opening sets one and clears the other.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    AccessibleItem::announceStateChange(*m_header, changed);
    Q_EMIT expandedChanged(expanded);
}

} // namespace kestrum

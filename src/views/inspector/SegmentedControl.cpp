/*
 * Builds the segmented tab picker from checkable Segment buttons laid out in a row inside one
 * painted frame. setSegments rebuilds the buttons only when the titles differ, then reapplies the
 * current index. setCurrentIndex is the one place that checks a segment, picks the single focus
 * stop and announces selection changes. Clicks arrive through the button group's idClicked and
 * keys through each Segment's keyPressEvent calling choose; both routes end in setCurrentIndex and
 * emit activated. The group is not exclusive, so the control itself keeps at most one segment
 * checked.
 */
#include "views/inspector/SegmentedControl.h"

#include "views/kit/AccessibleItem.h"
#include "views/kit/FocusRing.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace kestrum {

namespace {

// Height of the whole control; a segment is this less the inset above and below, 24 - 2 * 2 = 20.
constexpr int controlHeight = 24;
// Margin between the frame and the segments, and also the gap between neighbouring segments.
constexpr int inset = 2;
constexpr qreal frameRadius = 6;
constexpr qreal segmentRadius = 5;
constexpr int textPadding = 10;

} // namespace

// One segment: a page tab. Only the chosen one is a focus stop, so the picker is one stop of the Tab
// chain; the arrows inside it choose the neighbouring segment.
class SegmentedControl::Segment : public QAbstractButton, public AccessibleItem {
public:
    // Starts with no focus; setCurrentIndex later gives TabFocus to the chosen segment, or to the
    // first. The shown text passes through withoutMnemonics, while the accessible name keeps the
    // title as given, and sizing and painting read the accessible name.
    Segment(const QString& title, SegmentedControl& control) : QAbstractButton(&control), m_control(control) {
        setText(withoutMnemonics(title));
        setAccessibleName(title);
        setCheckable(true);
        setFont(KestrumFonts::system(12));
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Preferred width is the title's advance plus ten pixels on each side: an advance of 40 gives
    // 60 by 20.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(accessibleName()) + 2 * textPadding,
                controlHeight - 2 * inset};
    }
    // The least that shows the title whole; in a narrower picker the room is shared by these, so a
    // short title does not take room a longer one needs.
    QSize minimumSizeHint() const override {
        // Rounded up from fractional metrics, so an advance of 39.3 gives 40 plus 4 for the
        // insets, 44.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(accessibleName()))) + 2 * inset,
                controlHeight - 2 * inset};
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QAccessible::State accessibleState() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isChecked();
        return state;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The chosen segment gets the control's tint with white text. An unchosen one under the
        // mouse gets a faint warm-paper wash, which is stronger while pressed (12%) than on hover
        // (6%).
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_control.tint());
            painter.drawRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
        } else if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(KestrumTheme::withOpacity(KestrumTheme::warmPaper(), isDown() ? 0.12 : 0.06));
            painter.drawRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
        }
        painter.setPen(isChecked() ? QColor(Qt::white) : KestrumTheme::warmPaper());
        // Elided to the segment's width less the insets, so a squeezed picker cuts titles at their
        // tail.
        painter.drawText(rect(), Qt::AlignCenter,
                         fontMetrics().elidedText(accessibleName(), Qt::ElideRight, width() - 2 * inset));
        if (FocusRing::shows(*this))
            FocusRing::paint(painter, QRectF(rect()), segmentRadius);
    }

    // Arrows clamp at the ends rather than wrapping, so Left on the first segment stays on it.
    // Return and Enter choose the focused segment again. Every other key, Space among them, goes
    // to QAbstractButton, which clicks the segment and so reaches the group's idClicked.
    void keyPressEvent(QKeyEvent* event) override {
        const int count = int(m_control.m_segments.size());
        const int at = int(m_control.m_segments.indexOf(this));
        int target = -1;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            target = std::max(0, at - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            target = std::min(count - 1, at + 1);
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            target = at;
            break;
        default:
            QAbstractButton::keyPressEvent(event);
            return;
        }
        // Accepted, so the handled keys are not passed on to the parent widgets.
        event->accept();
        if (target >= 0)
            m_control.choose(target);
    }

    // Repainted on enter and leave, because paintEvent draws the hover wash from underMouse.
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    SegmentedControl& m_control;
};

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), m_tint(KestrumTheme::signalOrange()), m_layout(new QHBoxLayout(this)),
      m_group(new QButtonGroup(this)) {
    m_layout->setContentsMargins(inset, inset, inset, inset);
    m_layout->setSpacing(inset);
    // With an exclusive group, Qt would not let setChecked(false) clear the last checked button,
    // so an index of -1 could not leave every segment unchecked. setCurrentIndex does the
    // exclusion instead.
    m_group->setExclusive(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(controlHeight);
    // The id is the index given to addButton. A click always goes through setCurrentIndex, which
    // re-checks a chosen segment that the click toggled off. It emits activated even when the
    // index is unchanged, unlike choose.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        setCurrentIndex(index);
        Q_EMIT activated(index);
    });
}

void SegmentedControl::setSegments(const QStringList& titles) {
    // Equal titles keep the existing buttons, together with their focus and pressed state.
    if (titles == m_titles)
        return;
    m_titles = titles;
    bool hadFocus = false;
    // Old segments leave the group and are hidden at once, because their deletion is only queued.
    for (Segment* segment : std::as_const(m_segments)) {
        hadFocus = hadFocus || segment->hasFocus();
        m_group->removeButton(segment);
        segment->hide();
        segment->deleteLater();
    }
    m_segments.clear();
    for (int index = 0; index < titles.size(); ++index) {
        auto* segment = new Segment(titles[index], *this);
        // The group id equals the position, which is what idClicked later reports.
        m_group->addButton(segment, index);
        // A stretch of 1 for every segment shares spare width equally.
        m_layout->addWidget(segment, 1);
        // Shown now rather than by the layout's queued show: the keyboard may move to it at once.
        segment->show();
        m_segments.append(segment);
    }
    // Reapplied to the new segments; an index past their end becomes -1. A current index of 2 with
    // two new titles checks none, and the first segment becomes the focus stop.
    setCurrentIndex(m_current);
    updateGeometry();
    // A tab added or withdrawn leaves the keyboard in the picker.
    if (hadFocus && !m_segments.isEmpty())
        m_segments[std::max(m_current, 0)]->setFocus(Qt::OtherFocusReason);
}

void SegmentedControl::setCurrentIndex(int index) {
    if (index < 0 || index >= m_segments.size())
        index = -1;
    // Also when unchanged: a click toggles the clicked segment off before it is reported.
    m_current = index;
    // The chosen segment, else the first, is the picker's one focus stop.
    const int stop = std::max(index, 0);
    for (int at = 0; at < m_segments.size(); ++at) {
        Segment* segment = m_segments[at];
        const bool wasChecked = segment->isChecked();
        segment->setChecked(at == index);
        segment->setFocusPolicy(at == stop ? Qt::TabFocus : Qt::NoFocus);
        // Only segments whose checked state actually flipped are announced, so a repeated index
        // announces nothing.
        if (wasChecked != segment->isChecked()) {
            QAccessible::State changed;
            changed.selected = true;
            AccessibleItem::announceStateChange(*segment, changed);
        }
    }
    // Repaints the frame too, since its hairlines depend on which segment is chosen.
    update();
}

// The focused segment is looked up before the choice, because setCurrentIndex moves focus
// policies. activated is emitted only when the index changes, so Return on the chosen segment just
// keeps it.
void SegmentedControl::choose(int index) {
    Segment* focused = nullptr;
    for (Segment* segment : std::as_const(m_segments))
        focused = segment->hasFocus() ? segment : focused;
    if (index != m_current) {
        setCurrentIndex(index);
        Q_EMIT activated(index);
    }
    // The keyboard follows the choice, within the picker.
    if (focused && index >= 0 && index < m_segments.size() && m_segments[index] != focused)
        m_segments[index]->setFocus(Qt::OtherFocusReason);
}

// Every segment paints its own fill from tint(), so each one is repainted as well as the frame.
void SegmentedControl::setTint(const QColor& tint) {
    m_tint = tint;
    update();
    for (Segment* segment : std::as_const(m_segments))
        segment->update();
}

QWidget* SegmentedControl::segment(int index) const {
    return index >= 0 && index < m_segments.size() ? m_segments[index] : nullptr;
}

// Two end insets, then each segment's preferred width plus one inset: three segments of 60 give 4
// + 3 * 62 = 190.
QSize SegmentedControl::sizeHint() const {
    int width = 2 * inset;
    for (const Segment* segment : m_segments)
        width += segment->sizeHint().width() + inset;
    return {width, controlHeight};
}

// Only the gaps count here, two insets for each of n + 1 of them: three segments give 16.
QSize SegmentedControl::minimumSizeHint() const {
    return {2 * inset * int(m_segments.size() + 1), controlHeight};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedPanel::paint(painter, QRectF(rect()), frameRadius, KestrumTheme::elevatedBackground(),
                        KestrumTheme::border());
    // Hairlines between neighbouring segments that are both unchosen.
    painter.setPen(Qt::NoPen);
    // Boundaries that touch the chosen segment are skipped, since its fill already sets it apart.
    // With four segments and index 1 chosen, only the line between 2 and 3 is drawn.
    for (int index = 1; index < m_segments.size(); ++index) {
        if (index == m_current || index - 1 == m_current)
            continue;
        const QRect left = m_segments[index - 1]->geometry();
        // One pixel right of the left segment, which falls in the inset gap; the line stops 4
        // pixels short at the top and the bottom.
        const int x = left.right() + 1;
        painter.fillRect(QRect(x, left.top() + 4, 1, left.height() - 8), KestrumTheme::border());
    }
}

} // namespace kestrum

#include "views/inspector/SegmentedControl.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"
#include "views/kit/RoundedPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace kestrum {

namespace {

constexpr int controlHeight = 24;
constexpr int inset = 2;
constexpr qreal frameRadius = 6;
constexpr qreal segmentRadius = 5;
constexpr int textPadding = 10;

} // namespace

class SegmentedControl::Segment : public QAbstractButton {
public:
    Segment(const QString& title, SegmentedControl& control) : QAbstractButton(&control), m_control(control) {
        setText(withoutMnemonics(title));
        setAccessibleName(title);
        setCheckable(true);
        setFont(KestrumFonts::system(12));
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(accessibleName()) + 2 * textPadding,
                controlHeight - 2 * inset};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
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
        painter.drawText(rect(), Qt::AlignCenter,
                         fontMetrics().elidedText(accessibleName(), Qt::ElideRight, width() - 2 * inset));
        if (hasFocus() && m_keyboardFocus) {
            painter.setPen(QPen(KestrumTheme::withOpacity(m_control.tint(), 0.8), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), segmentRadius,
                                    segmentRadius);
        }
    }

    // The ring shows only for focus moved with the keyboard, not for the window's first focus.
    void focusInEvent(QFocusEvent* event) override {
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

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
    bool m_keyboardFocus = false;
};

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), m_tint(KestrumTheme::signalOrange()), m_layout(new QHBoxLayout(this)),
      m_group(new QButtonGroup(this)) {
    m_layout->setContentsMargins(inset, inset, inset, inset);
    m_layout->setSpacing(inset);
    m_group->setExclusive(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(controlHeight);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        setCurrentIndex(index);
        Q_EMIT activated(index);
    });
}

void SegmentedControl::setSegments(const QStringList& titles) {
    if (titles == m_titles)
        return;
    m_titles = titles;
    for (Segment* segment : std::as_const(m_segments)) {
        m_group->removeButton(segment);
        segment->hide();
        segment->deleteLater();
    }
    m_segments.clear();
    for (int index = 0; index < titles.size(); ++index) {
        auto* segment = new Segment(titles[index], *this);
        m_group->addButton(segment, index);
        m_layout->addWidget(segment, 1);
        m_segments.append(segment);
    }
    setCurrentIndex(m_current);
    updateGeometry();
}

void SegmentedControl::setCurrentIndex(int index) {
    if (index < 0 || index >= m_segments.size())
        index = -1;
    // Also when unchanged: a click toggles the clicked segment off before it is reported.
    m_current = index;
    for (int at = 0; at < m_segments.size(); ++at)
        m_segments[at]->setChecked(at == index);
    update();
}

void SegmentedControl::setTint(const QColor& tint) {
    m_tint = tint;
    update();
    for (Segment* segment : std::as_const(m_segments))
        segment->update();
}

QWidget* SegmentedControl::segment(int index) const {
    return index >= 0 && index < m_segments.size() ? m_segments[index] : nullptr;
}

QSize SegmentedControl::sizeHint() const {
    int width = 2 * inset;
    for (const Segment* segment : m_segments)
        width += segment->sizeHint().width() + inset;
    return {width, controlHeight};
}

QSize SegmentedControl::minimumSizeHint() const {
    return {2 * inset * int(m_segments.size() + 1), controlHeight};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedPanel::paint(painter, QRectF(rect()), frameRadius, KestrumTheme::elevatedBackground(),
                        KestrumTheme::border());
    // Hairlines between neighbouring segments that are both unchosen.
    painter.setPen(Qt::NoPen);
    for (int index = 1; index < m_segments.size(); ++index) {
        if (index == m_current || index - 1 == m_current)
            continue;
        const QRect left = m_segments[index - 1]->geometry();
        const int x = left.right() + 1;
        painter.fillRect(QRect(x, left.top() + 4, 1, left.height() - 8), KestrumTheme::border());
    }
}

} // namespace kestrum

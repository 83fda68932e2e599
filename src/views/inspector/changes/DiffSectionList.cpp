#include "views/inspector/changes/DiffSectionList.h"

#include "views/inspector/changes/DiffSectionView.h"
#include "views/kit/FocusOutline.h"
#include "views/kit/FocusRing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace kestrum {

namespace {

// The most steps the upright bar is given; a longer list makes each step stand for more pixels.
constexpr qint64 barSteps = qint64(1) << 30;

} // namespace

DiffSectionList::DiffSectionList(QWidget* parent)
    : QAbstractScrollArea(parent), m_outline(new FocusOutline(*this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reached by Tab for its keys, never by a click: a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    placeOutline();
}

void DiffSectionList::placeOutline() {
    m_outline->setGeometry(viewport()->geometry());
    m_outline->raise();
}

void DiffSectionList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    m_outline->update();
}

void DiffSectionList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_outline->update();
}

void DiffSectionList::setSections(const QList<DiffSectionView*>& sections) {
    m_sections.clear();
    for (DiffSectionView* section : sections)
        m_sections.append(section);
    relayout();
}

int DiffSectionList::rowWidth() const {
    return std::max(viewport()->width() - 2 * padding, 0);
}

void DiffSectionList::relayout() {
    m_tops.clear();
    qint64 y = padding;
    for (qsizetype index = 0; index < m_sections.size(); ++index) {
        if (index > 0)
            y += spacing;
        m_tops.append(y);
        if (const DiffSectionView* section = m_sections[index])
            y += section->contentHeight();
    }
    m_contentHeight = y + padding;
    m_position = std::clamp<qint64>(m_position, 0, maximumPosition());
    updateBar();
    placeSections();
}

qint64 DiffSectionList::maximumPosition() const {
    return std::max<qint64>(0, m_contentHeight - viewport()->height());
}

void DiffSectionList::setPosition(qint64 position) {
    position = std::clamp<qint64>(position, 0, maximumPosition());
    if (position == m_position)
        return;
    m_position = position;
    updateBar();
    placeSections();
    Q_EMIT positionChanged(m_position);
}

void DiffSectionList::scrollBy(qint64 pixels) {
    setPosition(m_position + pixels);
}

qint64 DiffSectionList::sectionTop(const DiffSectionView* section) const {
    for (qsizetype index = 0; index < m_sections.size(); ++index) {
        if (m_sections[index] == section)
            return m_tops[index];
    }
    return -1;
}

void DiffSectionList::updateBar() {
    const qint64 maximum = maximumPosition();
    m_unit = std::max<qint64>(1, (maximum + barSteps - 1) / barSteps);
    const qint64 steps = (maximum + m_unit - 1) / m_unit;
    // Set once the resize is done: a range changed inside it would leave the bar shown or hidden as
    // it was for the old height.
    if (m_resizing)
        return;
    QScrollBar* bar = verticalScrollBar();
    m_settingBar = true;
    bar->setRange(0, int(steps));
    bar->setPageStep(int(std::max<qint64>(1, viewport()->height() / m_unit)));
    bar->setSingleStep(int(std::max<qint64>(1, lineStep / m_unit)));
    // The end of the list is the end of the bar, whatever the rounding.
    bar->setValue(m_position == maximum ? int(steps) : int(m_position / m_unit));
    m_settingBar = false;
    // Shown as needed, decided here and now: the area's own decision comes a turn later, after
    // a test or a picture may already have looked.
    const Qt::ScrollBarPolicy policy = steps > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy) {
        setVerticalScrollBarPolicy(policy);
        // A hidden area lays its bars out again only when resized: setting the margins does it now.
        setViewportMargins(viewportMargins());
    }
}

void DiffSectionList::scrollContentsBy(int, int) {
    // The bar moved (a drag, a click in its groove, its arrows): the offset follows it.
    if (m_settingBar)
        return;
    const QScrollBar* bar = verticalScrollBar();
    const qint64 position =
        bar->value() == bar->maximum() ? maximumPosition() : qint64(bar->value()) * m_unit;
    if (position == m_position)
        return;
    m_position = std::clamp<qint64>(position, 0, maximumPosition());
    placeSections();
    Q_EMIT positionChanged(m_position);
}

void DiffSectionList::placeSections() {
    const int width = rowWidth();
    const qint64 height = viewport()->height();
    for (qsizetype index = 0; index < m_sections.size(); ++index) {
        DiffSectionView* section = m_sections[index];
        if (!section)
            continue;
        const qint64 top = m_tops[index];
        const qint64 bottom = top + section->contentHeight();
        const qint64 from = std::max(top, m_position);
        const qint64 to = std::min(bottom, m_position + height);
        if (from < to) {
            section->setVerticalOffset(from - top);
            section->setGeometry(padding, int(from - m_position), width, int(to - from));
        } else {
            // Out of sight: laid flat at the edge it left by, keeping its width (its sideways range).
            const bool above = bottom <= m_position;
            section->setVerticalOffset(above ? section->contentHeight() : 0);
            section->setGeometry(padding, above ? 0 : int(height), width, 0);
        }
    }
}

bool DiffSectionList::event(QEvent* event) {
    if (event->type() != QEvent::Resize)
        return QAbstractScrollArea::event(event);
    m_resizing = true;
    const bool handled = QAbstractScrollArea::event(event);
    m_resizing = false;
    updateBar();
    placeOutline();
    return handled;
}

bool DiffSectionList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        relayout();
        placeOutline();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void DiffSectionList::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const qint64 amount = !pixels.isNull() ? pixels.y()
                                           : qint64(event->angleDelta().y()) *
                                                 QApplication::wheelScrollLines() * lineStep / 120;
    scrollBy(-amount);
    event->accept();
}

void DiffSectionList::keyPressEvent(QKeyEvent* event) {
    const qint64 page = std::max(1, viewport()->height());
    switch (event->key()) {
    case Qt::Key_Up:
        scrollBy(-lineStep);
        break;
    case Qt::Key_Down:
        scrollBy(lineStep);
        break;
    case Qt::Key_PageUp:
        scrollBy(-page);
        break;
    case Qt::Key_PageDown:
        scrollBy(page);
        break;
    case Qt::Key_Home:
        setPosition(0);
        break;
    case Qt::Key_End:
        setPosition(maximumPosition());
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace kestrum

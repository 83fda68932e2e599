/*
 * Paints a list's keyboard focus ring with 4 px corners over its own whole rect. It is a child of
 * the list that lets mouse events through and never takes focus, and it draws only while FocusRing
 * says the list shows a ring.
 */
#include "views/kit/FocusOutline.h"

#include "views/kit/FocusRing.h"

#include <QPainter>

namespace kestrum {

namespace {

constexpr qreal outlineRadius = 4;

} // namespace

FocusOutline::FocusOutline(QWidget& list) : QWidget(&list), m_list(list) {
    // Clicks fall through to the list beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void FocusOutline::paintEvent(QPaintEvent*) {
    if (!FocusRing::shows(m_list))
        return;
    QPainter painter(this);
    FocusRing::paint(painter, QRectF(rect()), outlineRadius);
}

} // namespace kestrum

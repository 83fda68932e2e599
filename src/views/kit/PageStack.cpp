#include "views/kit/PageStack.h"

#include <QEvent>

namespace kestrum {

PageStack::PageStack(QWidget* parent) : QWidget(parent) {}

void PageStack::addPage(QWidget* page) {
    page->setParent(this);
    page->setGeometry(rect());
    m_pages.append(page);
    if (!m_current) {
        m_current = page;
        page->show();
    } else {
        page->hide();
    }
    updateGeometry();
}

void PageStack::setCurrentPage(QWidget* page) {
    if (page == m_current || !m_pages.contains(page))
        return;
    QWidget* previous = m_current;
    m_current = page;
    page->setGeometry(rect());
    // The new page first: the window, asked where the keyboard goes from the old one, sees it.
    page->show();
    page->raise();
    if (previous)
        previous->hide();
}

QSize PageStack::sizeHint() const {
    QSize size(0, 0);
    for (const QWidget* page : m_pages)
        size = size.expandedTo(page->sizeHint());
    return size;
}

QSize PageStack::minimumSizeHint() const {
    QSize size(0, 0);
    for (const QWidget* page : m_pages)
        size = size.expandedTo(page->minimumSizeHint());
    return size;
}

void PageStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* page : std::as_const(m_pages))
        page->setGeometry(rect());
}

bool PageStack::event(QEvent* event) {
    // A page's own size wishes changed: so did the stack's.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

} // namespace kestrum

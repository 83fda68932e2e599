#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace kestrum {

// Pages on top of each other, one shown, each as large as the stack. Unlike QStackedWidget it never
// moves the keyboard itself: a page hidden with the keyboard inside leaves the choice of where it goes
// to the window, rather than handing it to the first control of the page that comes.
class PageStack final : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);

    // Becomes the page's parent; the first page added is shown.
    void addPage(QWidget* page);
    void setCurrentPage(QWidget* page);
    QWidget* currentPage() const { return m_current; }

    // As a stacked layout's: the largest of the pages'.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<QWidget*> m_pages;
    QPointer<QWidget> m_current;
};

} // namespace kestrum

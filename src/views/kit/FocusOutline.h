#pragma once

#include <QWidget>

namespace kestrum {

// A list's focus ring drawn over its content: a child of the list, not of its viewport, so that
// assistive technology, which reads the viewport's rows, never meets it. The list places it.
class FocusOutline final : public QWidget {
public:
    explicit FocusOutline(QWidget& list);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget& m_list;
};

} // namespace kestrum

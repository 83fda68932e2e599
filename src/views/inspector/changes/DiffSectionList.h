#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>

namespace kestrum {

class DiffSectionView;

// The Changes tab's sections one below the other, scrolled by an offset kept in 64 bits: each
// section in sight is a band of the viewport showing its part (from the offset it is given), the
// others are laid flat, so no widget is ever as tall as the diffs and every line can be reached. The
// upright bar holds the offset scaled into the range a scroll bar can hold; the wheel and the keys
// (arrows, pages, Home and End) move the offset itself. Reached by Tab, it shows the focus ring
// around the sections in sight.
class DiffSectionList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int padding = 12;
    static constexpr int spacing = 12;
    // One arrow key or wheel line.
    static constexpr int lineStep = 20;

    explicit DiffSectionList(QWidget* parent = nullptr);

    // The sections in order, children of the viewport; laid out again at once.
    void setSections(const QList<DiffSectionView*>& sections);
    // Lays the sections out again after their content or the width changed.
    void relayout();
    // The width each section is given.
    int rowWidth() const;

    qint64 contentHeight() const { return m_contentHeight; }
    // The content's y at the viewport's top, and the furthest it goes.
    qint64 position() const { return m_position; }
    qint64 maximumPosition() const;
    void setPosition(qint64 position);
    void scrollBy(qint64 pixels);
    // The content y of a section's top, or -1 for one not in the list.
    qint64 sectionTop(const DiffSectionView* section) const;

Q_SIGNALS:
    void positionChanged(qint64 position);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void placeSections();
    void updateBar();
    void placeOutline();

    // Above the sections, which cover the list's own surface.
    QWidget* m_outline;
    QList<QPointer<DiffSectionView>> m_sections;
    QList<qint64> m_tops;
    qint64 m_contentHeight = 0;
    qint64 m_position = 0;
    // The pixels of content one step of the upright bar stands for.
    qint64 m_unit = 1;
    bool m_settingBar = false;
    // The area is being resized: its bars are laid out for the range they had.
    bool m_resizing = false;
};

} // namespace kestrum

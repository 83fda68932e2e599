#pragma once

#include <QAbstractButton>
#include <QWidget>

class QVBoxLayout;

namespace kestrum {

class SymbolGlyph;

// An expandable section: a header of a chevron and a label, and content shown only while open.
// Clicking anywhere on the header opens or closes it. The open flag belongs to the widget, so it
// lasts exactly as long as the disclosure stays on screen.
class Disclosure : public QWidget {
    Q_OBJECT
public:
    // Takes the label (drawn after the chevron) and the content; `contentSpacing` lies between the
    // header and the open content.
    Disclosure(QWidget* label, QWidget* content, int contentSpacing, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QAbstractButton& header() const { return *m_header; }
    QWidget& content() const { return *m_content; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    class Header;

    QAbstractButton* m_header;
    SymbolGlyph* m_chevron;
    QWidget* m_content;
    bool m_expanded = false;
};

} // namespace kestrum

#pragma once

#include <QColor>
#include <QToolButton>

#include <optional>

namespace kestrum {

// A button without chrome (the plain and borderless styles): its symbol and/or text, nothing behind
// them, the whole rectangle clickable. Symbol and text take the button's colour, else the text
// colour.
class PlainButton : public QToolButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget* parent = nullptr);

    void setSymbol(const QString& name, int pixelSize);
    void setColor(const QColor& color);
    // The help text shown on hover, as plain text; also the name of a button without text, unless
    // its owner names it.
    void setHelp(const QString& text);
    // The name assistive technology reads, in place of the help.
    void setAccessibleLabel(const QString& name);

protected:
    void changeEvent(QEvent* event) override;
    void initStyleOption(QStyleOptionToolButton* option) const override;

private:
    void updateIcon();

    QString m_symbol;
    std::optional<QColor> m_color;
    bool m_namedByOwner = false;
};

} // namespace kestrum

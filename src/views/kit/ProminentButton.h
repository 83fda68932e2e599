#pragma once

#include <QColor>
#include <QPushButton>

namespace kestrum {

// The bordered-prominent button: filled with its tint (signalOrange, errorCoral when destructive),
// white text, radius 6; the large size for a screen's main action.
class ProminentButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProminentButton(const QString& text = {}, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    void setDestructive(bool destructive);
    void setLarge(bool large);
    // A symbol before the text, at the text's size.
    void setSymbol(const QString& name);
    // The help text shown on hover, as plain text.
    void setHelp(const QString& text);

    QColor fillColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    bool m_destructive = false;
    bool m_large = false;
    QString m_symbol;
};

} // namespace kestrum

#pragma once

#include <QColor>
#include <QWidget>

namespace kestrum {

class ClampedText;
class PlainLabel;

// A caption and its value across the width; the value keeps to the trailing edge, takes at most two
// lines and loses its middle when it needs more.
class DetailRow : public QWidget {
    Q_OBJECT
public:
    DetailRow(const QString& label, QWidget* parent = nullptr);

    QString label() const;
    const QString& value() const;
    void setValue(const QString& value);
    void setValueColor(const QColor& color);
    void setMonospaced(bool monospaced);
    // The value as laid out at its current width.
    QString shownValue() const;

private:
    PlainLabel* m_label;
    ClampedText* m_value;
    bool m_monospaced = false;
};

} // namespace kestrum

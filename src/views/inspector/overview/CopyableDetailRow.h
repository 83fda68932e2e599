#pragma once

#include <QWidget>

namespace kestrum {

class CopyButton;
class ElidedLabel;
class PlainLabel;

// A caption, its value on one line (cut in the middle) and a button that copies the whole value.
// A path may be shown shortened; its help text and the copy are always the full value.
class CopyableDetailRow : public QWidget {
    Q_OBJECT
public:
    enum class DisplayStyle { value, path };

    CopyableDetailRow(const QString& label, DisplayStyle style, QWidget* parent = nullptr);

    QString label() const;
    void setLabel(const QString& label);
    const QString& value() const { return m_value; }
    void setValue(const QString& value);
    // The value as drawn at its current width.
    QString shownValue() const;
    CopyButton& copyButton() const { return *m_copy; }

private:
    const DisplayStyle m_style;
    QString m_value;
    PlainLabel* m_label;
    ElidedLabel* m_shown;
    CopyButton* m_copy;
};

} // namespace kestrum

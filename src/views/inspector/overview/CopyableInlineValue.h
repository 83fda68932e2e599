#pragma once

#include <QColor>
#include <QWidget>

namespace kestrum {

class CopyButton;
class ElidedLabel;
class SymbolGlyph;

// A compact value with a copy button, for a card's lines: an optional symbol in a 12-wide column,
// the shown text on one line (cut in the middle), and the button. What it shows may differ from
// what it copies: a shortened path shows, the full one is copied and is the help text.
class CopyableInlineValue : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconColumn = 12;

    // Without a symbol name the line starts with its value.
    explicit CopyableInlineValue(const QString& iconName = {}, QWidget* parent = nullptr);

    void setValue(const QString& shown, const QString& copied);
    void setValueColor(const QColor& color);
    QString shownValue() const;
    const QString& copiedValue() const { return m_copied; }
    CopyButton& copyButton() const { return *m_copy; }

private:
    SymbolGlyph* m_icon = nullptr;
    ElidedLabel* m_shown;
    CopyButton* m_copy;
    QString m_copied;
};

} // namespace kestrum

#pragma once

#include <QLabel>
#include <QString>

class QAction;
class QMessageBox;

namespace kestrum {

// Outside text (task and branch names, paths, pull-request titles, error texts, terminal titles) is
// shown as written and never read as markup: Qt guesses rich text for labels, message boxes and
// tooltips, so a branch named "<b>x</b>" would render bold and an <img> would load a local file.
// Views show text only through these helpers or through widgets that paint it (ElidedLabel,
// ClampedText).

// A label fixed to plain text.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(const QString& text = {}, QWidget* parent = nullptr);
    PlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setTextColor(const QColor& color);
};

// The tooltip markup that shows `text` as written, line breaks and runs of spaces kept; empty for
// an empty text (no tooltip). Each line shows whole up to toolTipWidthLimit() pixels and is broken
// beyond it, at a space where it has one. A widget's tooltip set here is also its accessible
// description, as plain text.
QString plainToolTip(const QString& text);
int toolTipWidthLimit();
void setPlainToolTip(QWidget& widget, const QString& text);
void setPlainToolTip(QAction& action, const QString& text);

// The text for a menu item or button label: a "&" stays a "&" instead of marking a shortcut key.
QString withoutMnemonics(const QString& text);

// Title and message of a message box as plain text; the message label is not a link target. The box
// is laid out as the window's message boxes are (fitMessageBox).
void setPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText = {});

} // namespace kestrum

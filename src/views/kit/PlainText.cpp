#include "views/kit/PlainText.h"

#include <QAction>
#include <QMessageBox>

namespace kestrum {

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

PlainLabel::PlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : PlainLabel(text, parent) {
    setFont(font);
    setTextColor(color);
}

void PlainLabel::setTextColor(const QColor& color) {
    QPalette colored = palette();
    colored.setColor(QPalette::WindowText, color);
    setPalette(colored);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    return u"<p style='white-space:pre-wrap'>" + text.toHtmlEscaped() + u"</p>";
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(plainToolTip(text));
}

void setPlainToolTip(QAction& action, const QString& text) {
    action.setToolTip(plainToolTip(text));
}

QString withoutMnemonics(const QString& text) {
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

void setPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText) {
    box.setText(text);
    box.setInformativeText(informativeText);
    // Also reaches the message label, which Qt creates with automatic format and open links.
    box.setTextFormat(Qt::PlainText);
    if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        message->setTextFormat(Qt::PlainText);
        message->setOpenExternalLinks(false);
    }
}

} // namespace kestrum

#include "views/kit/PlainText.h"

#include "views/kit/MessageBoxLayout.h"

#include <QAction>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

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

int toolTipWidthLimit() {
    constexpr int widest = 600;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::min(widest, int(screen->availableGeometry().width() * 0.6)) : widest;
}

namespace {

QString toolTipLines(const QString& text) {
    // Qt would lay a rich-text tooltip out in a narrow column; the lines are broken here instead, at
    // the tooltip's font, and shown as they are.
    const QFont font = QToolTip::font();
    const int limit = toolTipWidthLimit();
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n')) {
        if (QFontMetricsF(font).horizontalAdvance(paragraph) <= limit) {
            lines.append(paragraph);
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Paths and addresses have no spaces: broken anywhere only where they do not fit.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(limit);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (!part.isEmpty() && part.back().isSpace())
                part.chop(1);
            lines.append(part);
        }
        layout.endLayout();
    }
    return lines.join(u'\n');
}

} // namespace

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    return u"<p style='white-space:pre'>" + toolTipLines(text).toHtmlEscaped() + u"</p>";
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(plainToolTip(text));
    // Assistive technology would read the tooltip's markup as the description.
    if (widget.accessibleDescription() != text)
        widget.setAccessibleDescription(text);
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
    fitMessageBox(box);
}

} // namespace kestrum

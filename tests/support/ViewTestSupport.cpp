/*
 * Helpers for widget tests: applying the theme once, drawing a widget to an image and saving it if
 * asked, comparing colours within a tolerance, and finding labels or tooltips that are not plain
 * text. The colour helpers work as a set: blended predicts the colour a translucent layer should
 * give, near compares that with a rendered pixel, and describe formats both for the failure
 * message.
 */
#include "support/ViewTestSupport.h"

#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

namespace kestrum::viewtest {

void useKestrumTheme() {
    static bool applied = false;
    if (!applied) {
        KestrumTheme::apply();
        applied = true;
    }
}

QImage render(QWidget& widget, const QString& snapshotName) {
    widget.ensurePolished();
    // The premultiplied image starts fully transparent, so any pixel the widget does not paint
    // keeps alpha 0 and the window background never shows through.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QByteArray folder = qgetenv("KESTRUM_SNAPSHOT_DIR");
    // The image is saved only when a name is given and the variable is set; mkpath creates the
    // folder first if it does not exist.
    if (!snapshotName.isEmpty() && !folder.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        image.save(QString::fromLocal8Bit(folder) + u'/' + snapshotName + u".png");
    }
    // Converting to straight ARGB32 means pixelColor returns channels that are not premultiplied,
    // so they can be compared with ordinary colours.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QColor blended(const QColor& over, const QColor& under) {
    const qreal alpha = over.alphaF();
    // Source-over for each channel. For example, alpha 0.5 with a top of 1.0 and a bottom of 0.0
    // gives 0.5. The alpha of under is ignored, so the result is always opaque.
    const auto mix = [alpha](qreal top, qreal bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(float(mix(over.redF(), under.redF())), float(mix(over.greenF(), under.greenF())),
                            float(mix(over.blueF(), under.blueF())));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

std::string describe(const QColor& color) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha())
        .toStdString();
}

QStringList richTextOffenders(const QWidget& root) {
    QStringList offenders;
    const auto name = [](const QWidget& widget) {
        return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                             : widget.objectName();
    };
    // The root is checked as well as every descendant, because findChildren searches recursively
    // but leaves out the object it is called on.
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* widget : widgets) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        // A label with empty text is skipped whatever its format. Otherwise any format other than
        // PlainText counts as an offender, AutoText included.
        if (label && !label->text().isEmpty() && label->textFormat() != Qt::PlainText)
            offenders.append(name(*widget));
        const QString tip = widget->toolTip();
        // A tooltip passes only if it starts with this exact prefix. Any other non-empty tooltip
        // is reported with a " (tooltip)" suffix, so it can be told apart from a label offence on
        // the same widget.
        if (!tip.isEmpty() && !tip.startsWith(QStringLiteral("<p style='white-space:pre'>")))
            offenders.append(name(*widget) + QStringLiteral(" (tooltip)"));
    }
    return offenders;
}

} // namespace kestrum::viewtest

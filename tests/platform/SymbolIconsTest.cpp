/*
 * Tests SymbolIcons, which maps symbol names to codepoints of an icon font and paints glyphs or
 * builds icons from them. One test loads the font by its family name, checks that each table entry
 * has a glyph and that the 37 names map to 37 distinct codepoints, and checks that every name the
 * window and the open destinations use is in the table. The others paint into transparent images
 * and inspect alpha: a glyph must sit centred in its frame, an unknown name must paint nothing and
 * warn once across repeated tries, and icon pixmaps must follow the asked size, pixel ratio and
 * disabled state.
 */
#include "platform/SymbolIcons.h"
#include "services/opening/WorkspaceOpenDestination.h"

#include "support/SessionTestRig.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>

using namespace kestrum;

namespace {

// Any pixel with non-zero alpha counts as ink. The loops include bottom() and right(), which QRect
// places inside the rectangle.
bool hasInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// The image starts fully transparent, so only painted pixels carry alpha.
QImage drawn(const QString& name, QSize size, int pixelSize) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SymbolIcons::paint(painter, QRectF(QPointF(), size), name, pixelSize, Qt::white);
    return image;
}

} // namespace

TEST(SymbolIcons, EveryNameTheWindowUsesHasAGlyphInTheInstalledFont) {
    QFont font(QString::fromLatin1(SymbolIcons::fontFamily));
    font.setPixelSize(24);
    const QRawFont raw = QRawFont::fromFont(font);
    // A different family name here means another font was substituted, and the glyph checks below
    // would then test the wrong font.
    ASSERT_EQ(raw.familyName(), QLatin1String(SymbolIcons::fontFamily))
        << "fonts-material-design-icons-iconfont";

    QSet<QString> names;
    QSet<char32_t> glyphs;
    for (const auto& [name, codepoint] : SymbolIcons::table()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(raw.supportsCharacter(codepoint));
        names.insert(name);
        glyphs.insert(codepoint);
    }
    EXPECT_EQ(names.size(), 37);
    EXPECT_EQ(glyphs.size(), 37) << "two names share a glyph";

    const QStringList used{
        Symbol::plus,
        Symbol::shippingBox,
        Symbol::chevronRight,
        Symbol::chevronDown,
        Symbol::branch,
        Symbol::taskPath,
        Symbol::warningFilled,
        Symbol::warning,
        Symbol::history,
        Symbol::clock,
        Symbol::radioWaves,
        Symbol::refresh,
        Symbol::hammer,
        Symbol::app,
        Symbol::folder,
        Symbol::document,
        Symbol::terminal,
        Symbol::close,
        Symbol::shieldCheck,
        Symbol::play,
        Symbol::sidebarRight,
        Symbol::checkmark,
        Symbol::copy,
        Symbol::personQuestion,
        Symbol::scope,
        Symbol::arrowRightCircle,
        Symbol::eyeSlash,
        Symbol::eye,
        Symbol::ellipsisCircle,
        Symbol::minusCircle,
        Symbol::circle,
        Symbol::pencilCircle,
        Symbol::xmarkCircle,
        Symbol::checkmarkCircle,
        Symbol::questionmarkCircle,
        Symbol::openExternal,
        Symbol::waveform,
    };
    for (const QString& name : used)
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    for (WorkspaceOpenDestination destination : allWorkspaceOpenDestinations())
        EXPECT_TRUE(names.contains(systemImage(destination))) << systemImage(destination).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("app"))) << "the symbol of other applications";
}

TEST(SymbolIcons, GlyphIsCentredInItsFrameAndAnUnknownNameDrawsNothingWithOneWarning) {
    // "plus" is symmetric: its ink is centred exactly when the em box is.
    const QImage plus = drawn(Symbol::plus, QSize(40, 30), 24);
    EXPECT_TRUE(hasInk(plus, QRect(19, 14, 2, 2)));
    EXPECT_FALSE(hasInk(plus, QRect(0, 0, 40, 8)));
    EXPECT_FALSE(hasInk(plus, QRect(0, 22, 40, 8)));
    EXPECT_FALSE(hasInk(plus, QRect(0, 0, 13, 30)));
    EXPECT_FALSE(hasInk(plus, QRect(27, 0, 13, 30)));

    CapturedLogLines log;
    const QImage unknown = drawn(QStringLiteral("no.such.symbol"), QSize(24, 24), 24);
    // Drawing the same unknown name a second time must not log again, so the warning count stays
    // 1.
    drawn(QStringLiteral("no.such.symbol"), QSize(24, 24), 24);
    EXPECT_FALSE(hasInk(unknown, unknown.rect()));
    EXPECT_EQ(log.count(QStringLiteral("no.such.symbol")), 1) << log.lines().join(u'\n').toStdString();
}

TEST(SymbolIcons, IconPaintsAtTheAskedSizeAndPixelRatioAndFadesWhenDisabled) {
    const QIcon icon = SymbolIcons::icon(Symbol::plus, Qt::white);
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol"), Qt::white).isNull());

    // A 16×16 pixmap at ratio 2.0 is 32×32 device pixels. Its centre must be fully opaque and a
    // corner clear.
    const QPixmap normal = icon.pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(normal.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(normal.devicePixelRatio(), 2.0);
    const QImage image = normal.toImage();
    EXPECT_EQ(qAlpha(image.pixel(16, 16)), 255);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);

    // The disabled state keeps the glyph visible but under half opacity.
    const QImage disabled = icon.pixmap(QSize(16, 16), 2.0, QIcon::Disabled).toImage();
    EXPECT_GT(qAlpha(disabled.pixel(16, 16)), 0);
    EXPECT_LT(qAlpha(disabled.pixel(16, 16)), 128);
}

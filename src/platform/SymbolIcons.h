#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace kestrum {

// The symbol images the window names, drawn as glyphs of the Material Icons font
// (fonts-material-design-icons-iconfont) looked up by codepoint, never by ligature.
namespace Symbol {
inline const QString plus = QStringLiteral("plus");
inline const QString shippingBox = QStringLiteral("shippingbox");
inline const QString chevronRight = QStringLiteral("chevron.right");
inline const QString chevronDown = QStringLiteral("chevron.down");
inline const QString branch = QStringLiteral("arrow.triangle.branch");
inline const QString taskPath = QStringLiteral("point.topleft.down.to.point.bottomright.curvepath");
inline const QString warningFilled = QStringLiteral("exclamationmark.triangle.fill");
inline const QString warning = QStringLiteral("exclamationmark.triangle");
inline const QString history = QStringLiteral("clock.arrow.circlepath");
inline const QString clock = QStringLiteral("clock");
inline const QString radioWaves = QStringLiteral("dot.radiowaves.left.and.right");
inline const QString refresh = QStringLiteral("arrow.clockwise");
inline const QString hammer = QStringLiteral("hammer");
inline const QString app = QStringLiteral("app");
inline const QString folder = QStringLiteral("folder");
inline const QString document = QStringLiteral("doc.text");
inline const QString terminal = QStringLiteral("terminal");
inline const QString close = QStringLiteral("xmark");
inline const QString shieldCheck = QStringLiteral("checkmark.shield");
inline const QString play = QStringLiteral("play.fill");
inline const QString sidebarRight = QStringLiteral("sidebar.right");
inline const QString checkmark = QStringLiteral("checkmark");
inline const QString copy = QStringLiteral("doc.on.doc");
inline const QString personQuestion = QStringLiteral("person.crop.circle.badge.questionmark");
inline const QString scope = QStringLiteral("scope");
inline const QString arrowRightCircle = QStringLiteral("arrow.right.circle");
inline const QString eyeSlash = QStringLiteral("eye.slash");
inline const QString eye = QStringLiteral("eye");
inline const QString ellipsisCircle = QStringLiteral("ellipsis.circle");
inline const QString minusCircle = QStringLiteral("minus.circle");
inline const QString circle = QStringLiteral("circle");
inline const QString pencilCircle = QStringLiteral("pencil.circle");
inline const QString xmarkCircle = QStringLiteral("xmark.circle");
inline const QString checkmarkCircle = QStringLiteral("checkmark.circle");
inline const QString questionmarkCircle = QStringLiteral("questionmark.circle");
inline const QString openExternal = QStringLiteral("arrow.up.right.square");
inline const QString waveform = QStringLiteral("waveform.path.ecg");
} // namespace Symbol

class SymbolIcons {
public:
    static constexpr const char* fontFamily = "Material Icons";

    // Every known symbol name with its glyph, in table order.
    static const QList<std::pair<QString, char32_t>>& table();
    static std::optional<char32_t> codepoint(const QString& name);

    // Draws the glyph at `pixelSize`, centred in `frame`. An unknown name or a missing font draws
    // nothing and logs one warning (once per name, once for the font).
    static void paint(QPainter& painter, const QRectF& frame, const QString& name, int pixelSize,
                      const QColor& color);

    // The glyph as an icon for menus and buttons, drawn at whatever size and pixel ratio they ask;
    // disabled icons take the colour at reduced opacity.
    static QIcon icon(const QString& name, const QColor& color);
};

} // namespace kestrum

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
// (fonts-material-design-icons-iconfont) looked up by codepoint, never by ligature. The names are
// constants, so views name symbols only through them.
namespace Symbol {
inline constexpr QLatin1StringView plus{"plus"};
inline constexpr QLatin1StringView shippingBox{"shippingbox"};
inline constexpr QLatin1StringView chevronRight{"chevron.right"};
inline constexpr QLatin1StringView chevronDown{"chevron.down"};
inline constexpr QLatin1StringView branch{"arrow.triangle.branch"};
inline constexpr QLatin1StringView taskPath{"point.topleft.down.to.point.bottomright.curvepath"};
inline constexpr QLatin1StringView warningFilled{"exclamationmark.triangle.fill"};
inline constexpr QLatin1StringView warning{"exclamationmark.triangle"};
inline constexpr QLatin1StringView history{"clock.arrow.circlepath"};
inline constexpr QLatin1StringView clock{"clock"};
inline constexpr QLatin1StringView radioWaves{"dot.radiowaves.left.and.right"};
inline constexpr QLatin1StringView refresh{"arrow.clockwise"};
inline constexpr QLatin1StringView hammer{"hammer"};
inline constexpr QLatin1StringView app{"app"};
inline constexpr QLatin1StringView folder{"folder"};
inline constexpr QLatin1StringView document{"doc.text"};
inline constexpr QLatin1StringView terminal{"terminal"};
inline constexpr QLatin1StringView close{"xmark"};
inline constexpr QLatin1StringView shieldCheck{"checkmark.shield"};
inline constexpr QLatin1StringView play{"play.fill"};
inline constexpr QLatin1StringView sidebarRight{"sidebar.right"};
inline constexpr QLatin1StringView checkmark{"checkmark"};
inline constexpr QLatin1StringView copy{"doc.on.doc"};
inline constexpr QLatin1StringView personQuestion{"person.crop.circle.badge.questionmark"};
inline constexpr QLatin1StringView scope{"scope"};
inline constexpr QLatin1StringView arrowRightCircle{"arrow.right.circle"};
inline constexpr QLatin1StringView eyeSlash{"eye.slash"};
inline constexpr QLatin1StringView eye{"eye"};
inline constexpr QLatin1StringView ellipsisCircle{"ellipsis.circle"};
inline constexpr QLatin1StringView minusCircle{"minus.circle"};
inline constexpr QLatin1StringView circle{"circle"};
inline constexpr QLatin1StringView pencilCircle{"pencil.circle"};
inline constexpr QLatin1StringView xmarkCircle{"xmark.circle"};
inline constexpr QLatin1StringView checkmarkCircle{"checkmark.circle"};
inline constexpr QLatin1StringView questionmarkCircle{"questionmark.circle"};
inline constexpr QLatin1StringView openExternal{"arrow.up.right.square"};
inline constexpr QLatin1StringView waveform{"waveform.path.ecg"};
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

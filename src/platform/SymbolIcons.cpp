#include "platform/SymbolIcons.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStaticText>

#include <mutex>

namespace kestrum {

namespace {

// Checked against the package's scss/_variables.scss and the installed font's character set.
const QList<std::pair<QString, char32_t>>& symbolTable() {
    static const QList<std::pair<QString, char32_t>> table{
        {Symbol::plus, 0xE145},               // add
        {Symbol::shippingBox, 0xE1A1},        // inventory_2
        {Symbol::chevronRight, 0xE5CC},       // chevron_right
        {Symbol::chevronDown, 0xE5CF},        // expand_more
        {Symbol::branch, 0xE0B6},             // call_split
        {Symbol::taskPath, 0xEACD},           // route
        {Symbol::warningFilled, 0xE002},      // warning
        {Symbol::warning, 0xF083},            // warning_amber
        {Symbol::history, 0xE889},            // history
        {Symbol::clock, 0xE8B5},              // schedule
        {Symbol::radioWaves, 0xE51E},         // sensors
        {Symbol::refresh, 0xE5D5},            // refresh
        {Symbol::hammer, 0xEA3C},             // construction
        {Symbol::app, 0xE3C6},                // crop_square
        {Symbol::folder, 0xE2C7},             // folder
        {Symbol::document, 0xE873},           // description
        {Symbol::terminal, 0xEB8E},           // terminal
        {Symbol::close, 0xE5CD},              // close
        {Symbol::shieldCheck, 0xE8E8},        // verified_user
        {Symbol::play, 0xE037},               // play_arrow
        {Symbol::sidebarRight, 0xF114},       // view_sidebar
        {Symbol::checkmark, 0xE5CA},          // check
        {Symbol::copy, 0xE14D},               // content_copy
        {Symbol::personQuestion, 0xF8EA},     // psychology_alt
        {Symbol::scope, 0xE1B3},              // gps_fixed
        {Symbol::arrowRightCircle, 0xEAAA},   // arrow_circle_right
        {Symbol::eyeSlash, 0xE8F5},           // visibility_off
        {Symbol::eye, 0xE8F4},                // visibility
        {Symbol::ellipsisCircle, 0xEF64},     // pending
        {Symbol::minusCircle, 0xE15D},        // remove_circle_outline
        {Symbol::circle, 0xE836},             // radio_button_unchecked
        {Symbol::pencilCircle, 0xE3C9},       // edit
        {Symbol::xmarkCircle, 0xE888},        // highlight_off
        {Symbol::checkmarkCircle, 0xE92D},    // check_circle_outline
        {Symbol::questionmarkCircle, 0xE8FD}, // help_outline
        {Symbol::openExternal, 0xE89E},       // open_in_new
        {Symbol::waveform, 0xEAA2},           // monitor_heart
    };
    return table;
}

std::mutex warningMutex;
QSet<QString> warnedNames;
bool warnedFont = false;

void warnOnce(const QString& name) {
    std::lock_guard lock(warningMutex);
    if (!warnedNames.contains(name)) {
        warnedNames.insert(name);
        qWarning("Unknown symbol image: %s", qUtf8Printable(name));
    }
}

bool symbolFontInstalled() {
    static const bool installed = QFontInfo(QFont(QString::fromLatin1(SymbolIcons::fontFamily))).family() ==
                                  QLatin1String(SymbolIcons::fontFamily);
    if (!installed) {
        std::lock_guard lock(warningMutex);
        if (!warnedFont) {
            warnedFont = true;
            qWarning("The symbol font \"%s\" is not installed (fonts-material-design-icons-iconfont); "
                     "symbols are left blank",
                     SymbolIcons::fontFamily);
        }
    }
    return installed;
}

// A glyph in its font at one size, shaped once: rows of a list draw the same few symbols over and
// over.
struct PreparedGlyph {
    QFont font;
    QStaticText text;
};

const PreparedGlyph& preparedGlyph(char32_t glyph, int pixelSize) {
    // Painting is the GUI thread's alone; a handful of entries, kept for the process (never destroyed,
    // so no font outlives the application's font database at exit).
    static auto* prepared = new QHash<std::pair<char32_t, int>, PreparedGlyph>;
    const std::pair key(glyph, pixelSize);
    auto known = prepared->constFind(key);
    if (known != prepared->cend())
        return *known;
    QFont font(QString::fromLatin1(SymbolIcons::fontFamily));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    QStaticText text(QString::fromUcs4(&glyph, 1));
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font);
    return *prepared->insert(key, PreparedGlyph{font, text});
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.35f);
        const int pixelSize = std::min(rect.width(), rect.height());
        SymbolIcons::paint(*painter, rect, m_name, pixelSize, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks for the size in device pixels; the glyph is drawn at that size, so it stays sharp.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(), size), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("kestrum-symbol"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return !SymbolIcons::codepoint(m_name); }

private:
    const QString m_name;
    const QColor m_color;
};

} // namespace

const QList<std::pair<QString, char32_t>>& SymbolIcons::table() {
    return symbolTable();
}

std::optional<char32_t> SymbolIcons::codepoint(const QString& name) {
    for (const auto& [candidate, codepoint] : symbolTable()) {
        if (candidate == name)
            return codepoint;
    }
    return std::nullopt;
}

void SymbolIcons::paint(QPainter& painter, const QRectF& frame, const QString& name, int pixelSize,
                        const QColor& color) {
    const std::optional<char32_t> glyph = codepoint(name);
    if (!glyph) {
        warnOnce(name);
        return;
    }
    if (!symbolFontInstalled() || pixelSize <= 0)
        return;
    const PreparedGlyph& prepared = preparedGlyph(*glyph, pixelSize);
    // The glyphs are drawn on a square em box that sits on the baseline; centre that box, not the ink.
    const qreal side = pixelSize;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(prepared.font);
    painter.setPen(color);
    painter.drawStaticText(QPointF(frame.center().x() - side / 2, frame.center().y() - side / 2),
                           prepared.text);
    painter.restore();
}

QIcon SymbolIcons::icon(const QString& name, const QColor& color) {
    return QIcon(new SymbolIconEngine(name, color));
}

} // namespace kestrum

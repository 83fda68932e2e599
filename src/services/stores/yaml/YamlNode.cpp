#include "services/stores/yaml/YamlNode.h"

#include "platform/Numbers.h"

#include <QRegularExpression>

#include <limits>

namespace kestrum {

namespace {

bool isOneOf(QStringView text, std::initializer_list<const char16_t*> forms) {
    for (const char16_t* form : forms) {
        if (text == QStringView(form))
            return true;
    }
    return false;
}

// Callers pass only text matched by ASCII-only patterns, so narrowing each QChar to char loses
// nothing.
std::string withoutUnderscores(QStringView text) {
    std::string result;
    result.reserve(size_t(text.size()));
    for (QChar c : text) {
        if (c != u'_')
            result.push_back(char(c.unicode()));
    }
    return result;
}

// The digits come after the sign and prefix, so the sign is applied to the parsed magnitude. For
// example, "-0x1F" gives digits "1F" in base 16 and the result -31.
std::optional<qint64> parseRadix(QStringView digits, int base, bool negative) {
    const std::string cleaned = withoutUnderscores(digits);
    // Only underscores were there, as in "0x__", so there is no number to read.
    if (cleaned.empty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = QByteArrayView(cleaned).toLongLong(&ok, base);
    // This fails on a digit outside the base, such as "0b12", because the prefix pattern admits
    // hex digits for every radix. It also fails on a magnitude beyond qint64.
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

YamlNode::Pointer YamlNode::scalar(QString text, bool isPlain, int line) {
    // The constructor is private, so make_shared cannot reach it.
    auto node = std::shared_ptr<YamlNode>(new YamlNode());
    node->m_kind = Kind::scalar;
    node->m_text = std::move(text);
    node->m_isPlain = isPlain;
    node->m_line = line;
    return node;
}

YamlNode::Pointer YamlNode::sequence(QList<Pointer> items, int line) {
    auto node = std::shared_ptr<YamlNode>(new YamlNode());
    node->m_kind = Kind::sequence;
    node->m_items = std::move(items);
    node->m_line = line;
    return node;
}

YamlNode::Pointer YamlNode::mapping(QList<Entry> entries, int line) {
    auto node = std::shared_ptr<YamlNode>(new YamlNode());
    node->m_kind = Kind::mapping;
    node->m_entries = std::move(entries);
    node->m_line = line;
    return node;
}

bool YamlNode::resolves(Styles styles) const {
    return isScalar() && (m_isPlain || styles == Styles::any);
}

bool YamlNode::isNull() const {
    // This takes no Styles, so a quoted "null" always stays a string. An empty plain scalar counts
    // as null.
    return isScalar() && m_isPlain && isOneOf(m_text, {u"", u"~", u"null", u"Null", u"NULL"});
}

std::optional<bool> YamlNode::toBool(Styles styles) const {
    if (!resolves(styles))
        return std::nullopt;
    // The single letters y and n are not read as booleans here, although yamlTextNeedsQuotes
    // quotes them.
    if (isOneOf(m_text, {u"true", u"True", u"TRUE", u"yes", u"Yes", u"YES", u"on", u"On", u"ON"}))
        return true;
    if (isOneOf(m_text, {u"false", u"False", u"FALSE", u"no", u"No", u"NO", u"off", u"Off", u"OFF"}))
        return false;
    return std::nullopt;
}

std::optional<qint64> YamlNode::toInt(Styles styles) const {
    if (!resolves(styles) || m_text.isEmpty())
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[-+]?[0-9][0-9_]*$"));
    static const QRegularExpression prefixed(QStringLiteral("^([-+]?)0([xob])([0-9a-fA-F_]+)$"));
    // Decimal with underscores: "1_000" is read as "1000".
    if (decimal.match(m_text).hasMatch())
        return parseInt64(withoutUnderscores(m_text));
    const QRegularExpressionMatch match = prefixed.match(m_text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.capturedView(1) == u"-";
    const QChar radix = match.capturedView(2).front();
    const int base = radix == u'x' ? 16 : radix == u'o' ? 8 : 2;
    return parseRadix(match.capturedView(3), base, negative);
}

std::optional<double> YamlNode::toDouble(Styles styles) const {
    if (!resolves(styles) || m_text.isEmpty())
        return std::nullopt;
    // Integer forms come first, so "0x10" reads as 16.0.
    if (const auto integer = toInt(styles))
        return double(*integer);
    static const QRegularExpression decimal(
        QStringLiteral("^[-+]?(\\.[0-9][0-9_]*|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?$"));
    // Accepts forms such as ".5", "1." and "1_0.5e3"; the exponent takes no underscores.
    if (decimal.match(m_text).hasMatch())
        return parseDouble(withoutUnderscores(m_text));
    const QStringView text = m_text;
    const bool negative = text.startsWith(u'-');
    const QStringView magnitude = negative || text.startsWith(u'+') ? text.mid(1) : text;
    if (isOneOf(magnitude, {u".inf", u".Inf", u".INF"}))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // The sign is not stripped for NaN, so "-.nan" gives nullopt.
    if (isOneOf(text, {u".nan", u".NaN", u".NAN"}))
        return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

const YamlNode* YamlNode::value(QStringView key) const {
    // A linear scan that returns the first matching key.
    for (const Entry& entry : m_entries) {
        if (entry.first == key)
            return entry.second.get();
    }
    return nullptr;
}

// Texts whose first character cannot start a resolvable form return false at once. For example,
// "hello" stops at 'h', while "yes" goes on to the pattern.
bool yamlTextNeedsQuotes(QStringView text) {
    // Every resolvable form starts with one of these; most texts (all keys) are settled here.
    if (!text.isEmpty() && !QStringView(u"~nNyYtTfFoO0123456789+-.").contains(text.front()))
        return false;
    // YAML 1.1 booleans, nulls, integers (binary, octal, hex, sexagesimal, with "_") and floats,
    // plus the YAML 1.2 forms ("0o17", "1e5"), so that no reader takes such a string for a value.
    static const QRegularExpression resolvable(
        QStringLiteral("^(?:~|null|Null|NULL"
                       "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
                       "|[-+]?0b[01_]+|[-+]?0o[0-7_]+|[-+]?0x[0-9a-fA-F_]+"
                       "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])*(?:\\.[0-9_.]*)?(?:[eE][-+]?[0-9]+)?"
                       "|[-+]?\\.[0-9_.]*(?:[eE][-+]?[0-9]+)?"
                       "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))$"));
    // Empty text needs quotes because an empty plain scalar reads as null. The pattern is broad:
    // "1:30" and "1.2.3" match too.
    return text.isEmpty() || resolvable.match(text).hasMatch();
}

} // namespace kestrum

// settings.yaml as written and read, and the older settings.json, read by the same rules.
#include "services/stores/AppSettingsStore.h"

#include "platform/Utf8Text.h"
#include "services/stores/JsonNumbers.h"
#include "services/stores/yaml/YamlError.h"
#include "services/stores/yaml/YamlReader.h"
#include "services/stores/yaml/YamlWriter.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

namespace kestrum {

namespace {

using Json = nlohmann::json;

// Every decoding problem becomes a format error, whichever file format it came from.
[[noreturn]] void fail(const QString& message) {
    throw AppSettingsStoreError::format(message);
}

QString quotedKey(const char* key) {
    return u'"' + QLatin1StringView(key) + u'"';
}

// How the decoder sees a value of each format; a null pointer is an absent key.
struct JsonAccess {
    using Node = Json;
    // JSON values carry no position, so JSON messages get no line suffix.
    static QString where(const Node&) { return QString(); }
    static bool isNull(const Node& node) { return node.is_null(); }
    static bool isMapping(const Node& node) { return node.is_object(); }
    static const Node* value(const Node& mapping, const char* key) {
        const auto found = mapping.find(key);
        return found == mapping.end() ? nullptr : &*found;
    }
    static std::optional<bool> toBool(const Node& node) {
        return node.is_boolean() ? std::optional<bool>(node.get<bool>()) : std::nullopt;
    }
    // Floating-point numbers are refused, and so is an unsigned number above the qint64 maximum,
    // such as 9223372036854775808.
    static std::optional<qint64> toInt(const Node& node) {
        if (!node.is_number_integer() ||
            (node.is_number_unsigned() && node.get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
            return std::nullopt;
        return node.get<qint64>();
    }
    static std::optional<double> toDouble(const Node& node) {
        // Integers count as numbers too, so 1 reads as 1.0.
        return node.is_number() ? std::optional<double>(node.get<double>()) : std::nullopt;
    }
    static std::optional<QString> toString(const Node& node) {
        if (!node.is_string())
            return std::nullopt;
        const auto& text = node.get_ref<const std::string&>();
        return utf8Text(QByteArrayView(text.data(), qsizetype(text.size())));
    }
};

struct YamlAccess {
    using Node = YamlNode;
    static QString where(const Node& node) { return QStringLiteral(" (line %1)").arg(node.line()); }
    static bool isNull(const Node& node) { return node.isNull(); }
    static bool isMapping(const Node& node) { return node.isMapping(); }
    static const Node* value(const Node& mapping, const char* key) {
        return mapping.value(QString::fromLatin1(key));
    }
    // Quoting styles do not matter to a hand editor: a quoted "1" or 'true' reads by its text as if plain.
    static std::optional<bool> toBool(const Node& node) { return node.toBool(YamlNode::Styles::any); }
    static std::optional<qint64> toInt(const Node& node) { return node.toInt(YamlNode::Styles::any); }
    static std::optional<double> toDouble(const Node& node) { return node.toDouble(YamlNode::Styles::any); }
    // Any scalar reads as its text: a string setting written plain as 123 or yes stays that text.
    static std::optional<QString> toString(const Node& node) {
        return node.isScalar() ? std::optional<QString>(node.text()) : std::nullopt;
    }
};

// One decoder serves both formats: Access supplies the node tests and conversions, so JSON and
// YAML files follow the same keys, defaults and error messages.
template <typename Access> class SettingsDecoder {
public:
    using Node = typename Access::Node;

    AppSettingsDocument decode(const Node& root) {
        // A document whose root is a list or a scalar is refused before any key is read.
        if (!Access::isMapping(root))
            fail(QStringLiteral("The settings file does not hold a mapping of settings") +
                 Access::where(root));
        AppSettingsDocument d;
        const Node* version = present(root, "schemaVersion");
        // schemaVersion is the only required top-level key; whether its value is supported is
        // checked by AppSettingsStore::load, not here.
        if (!version)
            fail(QStringLiteral("Missing key \"schemaVersion\""));
        d.schemaVersion = typed(*version, "schemaVersion", "an integer", &Access::toInt);
        // mainSplit may be left out, keeping the document's defaults, but when present it must
        // hold all three fractions.
        if (const Node* split = present(root, "mainSplit")) {
            if (!Access::isMapping(*split))
                fail(QStringLiteral("Expected a mapping for \"mainSplit\"") + Access::where(*split));
            d.mainSplit = MainSplitPreference{fraction(*split, "sidebar"), fraction(*split, "workspace"),
                                              fraction(*split, "inspector")}
                              .normalized();
        }
        // A missing boolean falls back to the given default; a present value of the wrong kind is
        // an error rather than a default.
        d.enableTroubleshootingControls = boolean(root, "enableTroubleshootingControls", false);
        d.sharedWorkspaceShellHistory = boolean(root, "sharedWorkspaceShellHistory", true);
        d.claudeMouseReportingEnabledByDefault = boolean(root, "claudeMouseReportingEnabledByDefault", true);
        // Absent strings stay empty optionals, matching encodeYaml, which writes no key for them.
        d.terminalInitScript = string(root, "terminalInitScript");
        d.taskBranchPrefix =
            AppSettingsDocument::normalizedTaskBranchPrefix(string(root, "taskBranchPrefix"));
        d.lastWorkspaceOpenApplicationBundleIdentifier = AppSettingsDocument::normalizedBundleIdentifier(
            string(root, "lastWorkspaceOpenApplicationBundleIdentifier"));
        d.codexHookTrustNoticeDismissed = boolean(root, "codexHookTrustNoticeDismissed", false);
        return d;
    }

private:
    // A key with a null or empty value counts as absent.
    static const Node* present(const Node& mapping, const char* key) {
        const Node* node = Access::value(mapping, key);
        return node && !Access::isNull(*node) ? node : nullptr;
    }

    // Converts or fails with a message naming the key and what was expected, such as "Expected
    // true or false for \"sharedWorkspaceShellHistory\"" plus the YAML line.
    template <typename T>
    static T typed(const Node& node, const char* key, const char* what,
                   std::optional<T> (*convert)(const Node&)) {
        const std::optional<T> value = convert(node);
        if (!value)
            fail(QStringLiteral("Expected ") + QLatin1StringView(what) + QStringLiteral(" for ") +
                 quotedKey(key) + Access::where(node));
        return *value;
    }

    static double fraction(const Node& split, const char* key) {
        const Node* node = present(split, key);
        // A fraction has no default, so leaving out any of the three fails the load.
        if (!node)
            fail(QStringLiteral("Missing key ") + quotedKey(key) + QStringLiteral(" in \"mainSplit\"") +
                 Access::where(split));
        return typed(*node, key, "a number", &Access::toDouble);
    }

    static bool boolean(const Node& root, const char* key, bool fallback) {
        const Node* node = present(root, key);
        return node ? typed(*node, key, "true or false", &Access::toBool) : fallback;
    }

    static std::optional<QString> string(const Node& root, const char* key) {
        const Node* node = present(root, key);
        if (!node)
            return std::nullopt;
        return typed(*node, key, "a string", &Access::toString);
    }
};

} // namespace

QByteArray AppSettingsStore::encodeYaml(const AppSettingsDocument& d) {
    try {
        YamlWriter yaml;
        // Fractions go through the formatter and are written plain, so they read back as numbers
        // rather than quoted text.
        auto fraction = [&](const char* key, double value) {
            yaml.string(QString::fromLatin1(key));
            yaml.plain(AppSettingsYamlFormatter::format(value).toStdString());
        };
        // Absent optional strings are left out entirely rather than written as null.
        auto optionalString = [&](const char* key, const std::optional<QString>& value) {
            if (!value)
                return;
            yaml.string(QString::fromLatin1(key));
            yaml.string(*value);
        };
        // Keys are written in a fixed order, each as a key followed by its value inside the
        // mapping.
        yaml.beginMapping();
        yaml.string(u"schemaVersion");
        yaml.integer(d.schemaVersion);
        yaml.string(u"mainSplit");
        yaml.beginMapping();
        fraction("sidebar", d.mainSplit.sidebar);
        fraction("workspace", d.mainSplit.workspace);
        fraction("inspector", d.mainSplit.inspector);
        yaml.endMapping();
        yaml.string(u"enableTroubleshootingControls");
        yaml.boolean(d.enableTroubleshootingControls);
        yaml.string(u"sharedWorkspaceShellHistory");
        yaml.boolean(d.sharedWorkspaceShellHistory);
        yaml.string(u"claudeMouseReportingEnabledByDefault");
        yaml.boolean(d.claudeMouseReportingEnabledByDefault);
        optionalString("terminalInitScript", d.terminalInitScript);
        optionalString("taskBranchPrefix", d.taskBranchPrefix);
        optionalString("lastWorkspaceOpenApplicationBundleIdentifier",
                       d.lastWorkspaceOpenApplicationBundleIdentifier);
        yaml.string(u"codexHookTrustNoticeDismissed");
        yaml.boolean(d.codexHookTrustNoticeDismissed);
        yaml.endMapping();
        return yaml.finish();
    } catch (const YamlError& error) {
        throw AppSettingsStoreError::format(error.description());
    }
}

AppSettingsDocument AppSettingsStore::decodeYaml(const QByteArray& text) {
    // The whole text is checked as UTF-8 first; the decoded string is discarded, because only the
    // error flag matters.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)utf8.decode(text);
    if (utf8.hasError())
        fail(QStringLiteral("The settings file is not UTF-8 text"));
    YamlNode::Pointer root;
    try {
        root = parseYaml(text);
    } catch (const YamlError& error) {
        fail(error.description());
    }
    return SettingsDecoder<YamlAccess>().decode(*root);
}

namespace {

// Numbers beyond a double, which nlohmann refuses, read as the C library reads them: infinities.
Json parseJsonAllowingOverflow(const QByteArray& text) {
    try {
        // The plain parse handles every file without overflowing numbers; any other parse error is
        // rethrown unchanged.
        return Json::parse(text.constBegin(), text.constEnd());
    } catch (const Json::exception& error) {
        if (error.id != jsonNumberOverflowError)
            throw;
    }
    // The rewritten text parses, and values maps the position of each replaced number among all
    // numbers in the document to the value to use there.
    const JsonOverflows replaced =
        replaceOverflowingJsonNumbers(std::string_view(text.constData(), size_t(text.size())));
    size_t numbers = 0;
    // The callback counts number values in document order and swaps in the stored value at each
    // recorded position; returning true keeps every value.
    return Json::parse(replaced.text, [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::value && parsed.is_number()) {
            if (const auto found = replaced.values.find(numbers); found != replaced.values.end())
                parsed = found->second;
            ++numbers;
        }
        return true;
    });
}

} // namespace

AppSettingsDocument AppSettingsStore::decodeJson(const QByteArray& text) {
    Json root;
    try {
        root = parseJsonAllowingOverflow(text);
    } catch (const Json::exception& error) {
        std::string_view message = error.what();
        // Drops nlohmann's tag, so "[json.exception.parse_error.101] parse error at ..." is shown
        // as "parse error at ...".
        if (const auto tagEnd = message.find("] ");
            message.starts_with("[json.exception") && tagEnd != message.npos)
            message.remove_prefix(tagEnd + 2);
        fail(QStringLiteral("The settings file is not valid JSON: ") +
             QString::fromUtf8(message.data(), qsizetype(message.size())));
    }
    return SettingsDecoder<JsonAccess>().decode(root);
}

} // namespace kestrum

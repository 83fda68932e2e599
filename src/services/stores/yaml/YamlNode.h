#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace kestrum {

// One node of a parsed YAML document. Children are shared so that an alias costs no copy.
class YamlNode {
public:
    enum class Kind { scalar, sequence, mapping };
    using Pointer = std::shared_ptr<const YamlNode>;
    using Entry = std::pair<QString, Pointer>;

    static Pointer scalar(QString text, bool isPlain, int line);
    static Pointer sequence(QList<Pointer> items, int line);
    static Pointer mapping(QList<Entry> entries, int line);

    Kind kind() const { return m_kind; }
    bool isScalar() const { return m_kind == Kind::scalar; }
    bool isMapping() const { return m_kind == Kind::mapping; }
    bool isSequence() const { return m_kind == Kind::sequence; }
    // 1-based line of the node's start, for messages.
    int line() const { return m_line; }

    // A scalar's text as written, after unquoting and folding.
    const QString& text() const { return m_text; }
    // Only plain scalars carry a type; quoted and block scalars are always strings.
    bool isPlain() const { return m_isPlain; }

    // Which scalars a typed reading resolves: plain ones only (YAML's own rule), or any scalar by
    // its text as if it were plain (for keys whose type is known, where quoting must not matter).
    enum class Styles { plainOnly, any };

    // The YAML 1.1 forms of a plain scalar: "~", "null", "" count as null, and so on.
    bool isNull() const;
    std::optional<bool> toBool(Styles styles = Styles::plainOnly) const;
    std::optional<qint64> toInt(Styles styles = Styles::plainOnly) const;
    // A number beyond a double reads as the C library reads it: an infinity, or zero.
    std::optional<double> toDouble(Styles styles = Styles::plainOnly) const;

    const QList<Pointer>& items() const { return m_items; }
    const QList<Entry>& entries() const { return m_entries; }
    // The value under a key of a mapping, or null when the key is absent.
    const YamlNode* value(QStringView key) const;

private:
    YamlNode() = default;
    bool resolves(Styles styles) const;
    Kind m_kind = Kind::scalar;
    int m_line = 0;
    bool m_isPlain = true;
    QString m_text;
    QList<Pointer> m_items;
    QList<Entry> m_entries;
};

// Whether a plain scalar with this text would read as something other than a string under
// YAML 1.1 or 1.2 (boolean, null, integer or float), so a writer must quote it.
bool yamlTextNeedsQuotes(QStringView text);

} // namespace kestrum

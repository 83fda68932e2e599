/*
 * Turns a YAML byte text into a YamlNode tree by pulling libyaml events one at a time. parseYaml
 * dispatches each event to TreeBuilder, which keeps a stack of collections still open. A finished
 * node goes into the innermost open collection, or becomes the root when none is open. Anchored
 * nodes are remembered with their collection height, so an alias reuses the same shared node and
 * counts toward the depth limit. A second document, a duplicate key, an unknown alias and
 * excessive nesting are all thrown as YamlError with the line.
 */
#include "services/stores/yaml/YamlReader.h"

#include "platform/Utf8Text.h"
#include "services/stores/yaml/YamlError.h"

#include <QHash>
#include <QSet>

#include <yaml.h>

#include <algorithm>
#include <vector>

namespace kestrum {

namespace {

class Parser {
public:
    explicit Parser(const QByteArray& text) {
        yaml_parser_initialize(&m_parser);
        // libyaml reads the QByteArray's buffer in place, so the text must outlive the Parser.
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.constData()),
                                     size_t(text.size()));
    }
    ~Parser() { yaml_parser_delete(&m_parser); }
    // The parser state owns buffers freed in the destructor, so a copy would free them twice.
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The next event; the caller owns it and deletes it with yaml_event_delete.
    void next(yaml_event_t* event) {
        if (!yaml_parser_parse(&m_parser, event))
            throw YamlError(syntaxError());
    }

private:
    QString syntaxError() const {
        // libyaml's marks are 0-based.
        QString text = QStringLiteral("YAML syntax error at line %1, column %2: %3")
                           .arg(m_parser.problem_mark.line + 1)
                           .arg(m_parser.problem_mark.column + 1)
                           .arg(QString::fromUtf8(m_parser.problem ? m_parser.problem : "unknown problem"));
        if (m_parser.context)
            text += u" (" + QString::fromUtf8(m_parser.context) + u')';
        return text;
    }

    yaml_parser_t m_parser;
};

struct Event {
    yaml_event_t event{};
    // Frees the event at the end of each loop iteration, or when an exception leaves the loop.
    ~Event() { yaml_event_delete(&event); }
};

QString eventText(const unsigned char* text, size_t length) {
    return utf8Text(QByteArrayView(reinterpret_cast<const char*>(text), qsizetype(length)));
}

// A sequence or mapping whose children are still being read.
struct Frame {
    YamlNode::Kind kind;
    int line;
    QString anchor;
    QList<YamlNode::Pointer> items;
    QList<YamlNode::Entry> entries;
    QSet<QString> keys;
    // The key read in a mapping whose value has not yet arrived.
    std::optional<QString> pendingKey;
    // A key that is not a scalar names no setting: its entry is left out.
    bool pendingKeyIgnored = false;
    // Levels of collections below this one so far (a scalar child adds none).
    int height = 0;
};

// A node and the levels of collections it holds, itself included.
struct Anchored {
    YamlNode::Pointer node;
    int height = 0;
};

class TreeBuilder {
public:
    // `height` counts the node's own collection levels; an alias brings its anchor's in, so that a
    // chain of aliases cannot build a tree deeper than the limit (nodes are freed recursively).
    void add(const YamlNode::Pointer& node, int height, int line, const QString& anchor) {
        // Open frames plus the node's own levels must stay within 256. For example, an alias to a
        // node of height 200 added inside 100 open frames is refused.
        if (m_stack.size() + size_t(height) > maxDepth)
            throw tooDeep(line);
        // Registered only once the node is complete, so an alias inside its own anchored
        // collection is unknown. A repeated anchor name replaces the earlier one.
        if (!anchor.isEmpty())
            m_anchors.insert(anchor, {node, height});
        if (m_stack.empty()) {
            m_root = node;
            return;
        }
        Frame& frame = m_stack.back();
        // The parent's height takes the tallest child's height.
        frame.height = std::max(frame.height, height);
        if (frame.kind == YamlNode::Kind::sequence) {
            frame.items.append(node);
        } else if (!frame.pendingKey && !frame.pendingKeyIgnored) {
            // A non-scalar key sets the ignored flag, and the value after it is then consumed and
            // dropped by the branch below.
            if (!node->isScalar()) {
                frame.pendingKeyIgnored = true;
                return;
            }
            // Keys compare by text alone, so 1 and "1" collide.
            if (frame.keys.contains(node->text()))
                throw YamlError(QStringLiteral("YAML error at line %1: duplicate key \"%2\"")
                                    .arg(node->line())
                                    .arg(node->text()));
            frame.keys.insert(node->text());
            frame.pendingKey = node->text();
        } else {
            if (frame.pendingKey)
                frame.entries.append({*frame.pendingKey, node});
            frame.pendingKey.reset();
            frame.pendingKeyIgnored = false;
        }
    }

    void open(YamlNode::Kind kind, int line, QString anchor) {
        // Nodes are freed recursively; settings need two levels, so a deep file is refused outright.
        if (m_stack.size() >= maxDepth)
            throw tooDeep(line);
        // The frame starts with a height of 0.
        m_stack.push_back(Frame{kind, line, std::move(anchor), {}, {}, {}, {}});
    }

    void close() {
        // The frame is moved out before pop_back destroys it.
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        const YamlNode::Pointer node = frame.kind == YamlNode::Kind::sequence
                                           ? YamlNode::sequence(std::move(frame.items), frame.line)
                                           : YamlNode::mapping(std::move(frame.entries), frame.line);
        // Plus one for the collection's own level: a mapping of scalars has height 1, and a
        // mapping inside it gives its parent height 2.
        add(node, frame.height + 1, frame.line, frame.anchor);
    }

    void alias(const QString& anchor, int line) {
        // An alias reuses the anchored pointer and height and defines no anchor of its own.
        const auto found = m_anchors.constFind(anchor);
        if (found == m_anchors.cend())
            throw YamlError(
                QStringLiteral("YAML error at line %1: unknown alias \"%2\"").arg(line).arg(anchor));
        const Anchored anchored = *found;
        add(anchored.node, anchored.height, line, QString());
    }

    YamlNode::Pointer root() const { return m_root; }

private:
    static YamlError tooDeep(int line) {
        return YamlError(QStringLiteral("YAML error at line %1: nested too deeply").arg(line));
    }

    static constexpr size_t maxDepth = 256;
    std::vector<Frame> m_stack;
    QHash<QString, Anchored> m_anchors;
    YamlNode::Pointer m_root;
};

QString anchorOf(const yaml_char_t* anchor) {
    // A null anchor becomes an empty text, which add() treats as no anchor.
    return anchor ? QString::fromUtf8(reinterpret_cast<const char*>(anchor)) : QString();
}

} // namespace

YamlNode::Pointer parseYaml(const QByteArray& text) {
    Parser parser(text);
    TreeBuilder builder;
    int documents = 0;
    while (true) {
        Event current;
        parser.next(&current.event);
        const yaml_event_t& e = current.event;
        // libyaml numbers lines from 0; messages use 1-based lines.
        const int line = int(e.start_mark.line) + 1;
        switch (e.type) {
        case YAML_STREAM_END_EVENT:
            // A stream with no document reads as an empty plain scalar, which isNull counts as
            // null.
            return documents == 0 ? YamlNode::scalar(QString(), true, 1) : builder.root();
        case YAML_DOCUMENT_START_EVENT:
            if (++documents > 1)
                throw YamlError(
                    QStringLiteral("YAML error at line %1: only one document is allowed").arg(line));
            break;
        case YAML_SCALAR_EVENT: {
            const auto& scalar = e.data.scalar;
            // An explicit !!str tag keeps a plain scalar a string: "!!str 123" stays the text
            // "123" with isPlain false.
            const bool isString =
                scalar.tag && qstrcmp(reinterpret_cast<const char*>(scalar.tag), YAML_STR_TAG) == 0;
            const bool isPlain = scalar.style == YAML_PLAIN_SCALAR_STYLE && !isString;
            builder.add(YamlNode::scalar(eventText(scalar.value, scalar.length), isPlain, line), 0, line,
                        anchorOf(scalar.anchor));
            break;
        }
        case YAML_SEQUENCE_START_EVENT:
            builder.open(YamlNode::Kind::sequence, line, anchorOf(e.data.sequence_start.anchor));
            break;
        case YAML_MAPPING_START_EVENT:
            builder.open(YamlNode::Kind::mapping, line, anchorOf(e.data.mapping_start.anchor));
            break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            builder.close();
            break;
        case YAML_ALIAS_EVENT:
            builder.alias(anchorOf(e.data.alias.anchor), line);
            break;
        // These events carry nothing the tree needs.
        case YAML_NO_EVENT:
        case YAML_STREAM_START_EVENT:
        case YAML_DOCUMENT_END_EVENT:
            break;
        }
    }
}

} // namespace kestrum

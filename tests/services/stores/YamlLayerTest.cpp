/*
 * Exercises the YAML layer end to end. parseYaml turns text into YamlNode trees, whose accessors
 * resolve plain scalars by YAML 1.1 rules. YamlWriter, guided by yamlTextNeedsQuotes, quotes any
 * string the reader would resolve as another type. The tests also cover large outputs and inputs
 * that parseYaml rejects by throwing YamlError with a descriptive message.
 */
#include "services/stores/yaml/YamlError.h"
#include "services/stores/yaml/YamlReader.h"
#include "services/stores/yaml/YamlWriter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrum;

namespace {

// Wraps the scalar as the value of a one-key mapping so it parses in value position; an empty
// argument gives "v: \n", whose value is null.
YamlNode::Pointer valueOf(const char* yaml) {
    const YamlNode::Pointer root = parseYaml(QByteArray("v: ") + yaml + '\n');
    const YamlNode* value = root->value(u"v");
    EXPECT_NE(value, nullptr) << yaml;
    // Share the root's ownership so the value outlives this function.
    return YamlNode::Pointer(root, value);
}

} // namespace

TEST(YamlLayer, ResolvesPlainScalarsAsYaml11AndQuotedOnesAsStrings) {
    // An empty optional means that accessor must report no value of that kind, so a case states
    // exactly which types its text resolves to.
    struct Case {
        const char* yaml;
        bool isNull;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"", true, {}, {}, {}},
        {"~", true, {}, {}, {}},
        {"NULL", true, {}, {}, {}},
        {"'~'", false, {}, {}, {}},
        {"yes", false, true, {}, {}},
        {"Off", false, false, {}, {}},
        {"\"true\"", false, {}, {}, {}},
        {"!!str true", false, {}, {}, {}},
        {"42", false, {}, 42, 42.0},
        {"-1_000", false, {}, -1000, -1000.0},
        {"0x1F", false, {}, 31, 31.0},
        {"0o17", false, {}, 15, 15.0},
        {"0b101", false, {}, 5, 5.0},
        {"0.541666666667", false, {}, {}, 0.541666666667},
        {"1e-3", false, {}, {}, 0.001},
        {".5", false, {}, {}, 0.5},
        {"-.inf", false, {}, {}, -INFINITY},
        {"'1'", false, {}, {}, {}},
        {"inf", false, {}, {}, {}},
        {"1.2.3", false, {}, {}, {}},
        {"99999999999999999999", false, {}, {}, 1e20},
        {"1e400", false, {}, {}, INFINITY},
        {"-1E+400", false, {}, {}, -INFINITY},
        {"1e-400", false, {}, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const YamlNode::Pointer node = valueOf(c.yaml);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->isNull(), c.isNull);
        EXPECT_EQ(node->toBool(), c.boolean);
        EXPECT_EQ(node->toInt(), c.integer);
        EXPECT_EQ(node->toDouble(), c.number);
    }
    // NaN never compares equal to itself, so it is checked with isnan instead of through the
    // table.
    EXPECT_TRUE(std::isnan(*valueOf(".NaN")->toDouble()));
}

TEST(YamlLayer, QuotesEveryStringThatWouldReadAsAnotherType) {
    // Whatever the reader resolves as a value must be written quoted.
    const char* texts[] = {"",    "~",    "null", "Null",  "y",     "N",         "yes",  "NO",
                           "on",  "OFF",  "true", "False", "0",     "-12",       "+7",   "1_000",
                           "017", "0o17", "0x1F", "0b11",  "12:30", "1:20:30.5", "1.5",  "-.5",
                           "1e5", "1E+5", ".",    ".inf",  "-.Inf", "+.INF",     ".nan", ".NAN"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(yamlTextNeedsQuotes(QString::fromUtf8(text)));
        YamlWriter writer;
        writer.beginMapping();
        writer.string(u"v");
        writer.string(QString::fromUtf8(text));
        writer.endMapping();
        const QByteArray yaml = writer.finish();
        // Strings that need quoting come out in single quotes.
        EXPECT_EQ(yaml, QByteArray("v: '") + text + "'\n");
        const YamlNode::Pointer root = parseYaml(yaml);
        const YamlNode* value = root->value(u"v");
        ASSERT_NE(value, nullptr);
        // The parsed node must remember it was quoted, since a plain scalar with this text would
        // resolve as a null, bool or number.
        EXPECT_FALSE(value->isPlain());
        EXPECT_EQ(value->text(), QString::fromUtf8(text));
    }
    // Near misses must stay plain: trailing text or invalid digits, as in "12:30 pm" or "0xZZ",
    // keep them from resolving as another type.
    for (const char* text : {"feature", "yesterday", "0xZZ", "12:30 pm", "1.5 GB", "nullable", "-", "v1.2"})
        EXPECT_FALSE(yamlTextNeedsQuotes(QString::fromUtf8(text))) << text;
}

// The 20000 lines add up to 528890 characters (440000 for the fixed words plus 88890 digits), so
// the output must exceed 500000 bytes and still read back unchanged.
TEST(YamlLayer, WritesTextsLargerThanLibyamlsOwnBuffer) {
    QString big;
    for (int i = 0; i < 20000; ++i)
        big += QStringLiteral("line %1 with some words\n").arg(i);
    YamlWriter writer;
    writer.beginMapping();
    writer.string(u"script");
    writer.string(big);
    writer.endMapping();
    const QByteArray yaml = writer.finish();
    EXPECT_GT(yaml.size(), 500000);
    EXPECT_EQ(parseYaml(yaml)->value(u"script")->text(), big);
}

TEST(YamlLayer, RejectsWhatLibyamlAloneWouldAccept) {
    // Duplicate keys are caught whether they are written plain, single-quoted or double-quoted,
    // and in flow mappings as well as block ones; a second document is refused even when the first
    // one is bare.
    const std::pair<const char*, const char*> cases[] = {
        {"a: 1\nb: 2\na: 3\n", "duplicate key \"a\""}, {"{a: 1, a: 1}\n", "duplicate key \"a\""},
        {"'a': 1\n\"a\": 2\n", "duplicate key \"a\""}, {"a: 1\n---\nb: 2\n", "only one document"},
        {"--- a\n--- b\n", "only one document"},       {"a: *missing\n", "unknown alias"},
        {"a: [1,\n", "syntax error at line"},
    };
    for (const auto& [yaml, message] : cases) {
        SCOPED_TRACE(yaml);
        try {
            parseYaml(QByteArray(yaml));
            ADD_FAILURE() << "accepted";
        } catch (const YamlError& e) {
            EXPECT_TRUE(e.description().contains(QLatin1StringView(message))) << e.what();
        }
    }
    // A hand-edited file nested absurdly deep is an error, not a crash on a recursion that deep.
    const int depth = 1'000'000;
    // A million nested flow sequences must fail with a depth error rather than overflow the stack.
    try {
        parseYaml(QByteArray(depth, '[') + QByteArray(depth, ']'));
        ADD_FAILURE() << "accepted";
    } catch (const YamlError& e) {
        EXPECT_TRUE(e.description().contains(QLatin1StringView("nested too deeply"))) << e.what();
    }
    // A key that is not a scalar can name nothing and is left out; the rest of its mapping reads.
    const auto complex = parseYaml("? [1, 2]\n: x\nb: 1\n? {c: 1}\n: [y]\n? [1, 2]\n: z\n");
    // All three sequence and mapping keys are dropped, including the repeated [1, 2], which raises
    // no duplicate error; only b survives.
    ASSERT_EQ(complex->entries().size(), 1);
    EXPECT_EQ(complex->value(u"b")->toInt(), 1);
    // The same key in different mappings, and a single document with its markers, are fine.
    const auto root = parseYaml("---\na: {x: 1}\nb: {x: 2}\n...\n");
    EXPECT_EQ(root->value(u"b")->value(u"x")->toInt(), 2);
}

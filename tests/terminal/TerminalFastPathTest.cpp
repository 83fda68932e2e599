// The fast text path against the engine alone: random streams built from the sequences that change
// what the fast path must follow (the fuzz dictionary of scripts/fuzz terminal-fast-path), plain text and
// scenes at the margin and on double-width lines, in reads of 1, 3 and 4,096 bytes and of random sizes,
// must leave the same screen, cursor, modes and answers after every read. Fixed seeds: a difference
// found here is found again.
#include "support/TerminalFastPathCheck.h"

#include <gtest/gtest.h>

#include <QFile>

#include <random>

using namespace kestrum;
using kestrum::terminaltest::FastPathCheck;

namespace {

// The entries of a libFuzzer dictionary: quoted strings with \\, \" and \xNN escapes.
std::vector<QByteArray> dictionary(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<QByteArray> entries;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype open = line.indexOf('"');
        if (line.startsWith('#') || open < 0 || !line.endsWith('"') || line.size() - open < 2)
            continue;
        QByteArray entry;
        for (qsizetype index = open + 1; index < line.size() - 1; ++index) {
            if (line[index] != '\\' || index + 1 >= line.size() - 1) {
                entry += line[index];
            } else if (line[index + 1] == 'x' && index + 3 < line.size()) {
                entry += char(line.mid(index + 2, 2).toInt(nullptr, 16));
                index += 3;
            } else {
                entry += line[++index];
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

QByteArray randomText(std::mt19937& random, int length) {
    QByteArray text;
    for (int index = 0; index < length; ++index)
        text += char(random() % 3 == 0 ? ' ' + random() % 95 : 'a' + random() % 26);
    return text;
}

// Marks that join the character before them: accents, the emoji presentation selector, a keycap.
const char* const Marks[] = {"\xcc\x81", "\xef\xb8\x8f", "\xcc\x82\xcc\xa3", "\xe2\x83\xa3"};

// Text that ends at the right margin, on it or just past it, with autowrap on or off, and a mark after
// it: where the engine's write boundaries decide what the mark joins.
QByteArray marginScene(std::mt19937& random, int columns) {
    QByteArray scene = random() % 3 == 0 ? "\x1b[?7h" : "\x1b[?7l";
    const int start = columns - 1 - int(random() % std::min(columns, 6));
    scene += "\x1b[" + QByteArray::number(1 + start) + 'G';
    const int length = columns - start + int(random() % 3) - 1;
    QByteArray text = randomText(random, std::max(1, length));
    if (random() % 4 == 0) // a pen change before the last character
        text.insert(text.size() - 1, "\x1b[1m");
    scene += text;
    scene += Marks[random() % std::size(Marks)];
    if (random() % 3 == 0)
        scene += Marks[random() % std::size(Marks)];
    if (random() % 2 == 0) // the rest of the stream wraps again
        scene += "\x1b[?7h";
    return scene;
}

// A double-width or double-height line, moved by an edit or a scroll, then a pen, text and a move by a
// control that may leave the cursor past the middle of that line, then something that reads the cursor.
QByteArray doubleLineScene(std::mt19937& random, int columns) {
    static const char* const Sizes[] = {"\x1b#6", "\x1b#3", "\x1b#4", "\x1b#5"};
    static const char* const Moves[] = {"",
                                        "\x1b[L",
                                        "\x1b[M",
                                        "\x1bM",
                                        "\x1b[S",
                                        "\x1b[T",
                                        "\x1b"
                                        "D",
                                        "\x1b[2L"};
    static const char* const Pens[] = {"\x1b[m", "\x1b[1m", "\x1b[31;44m", "\x1b[38;5;208m", ""};
    static const char* const Controls[] = {"\n", "\x0b", "\x0c", "\r\n", "\x08", "\t", "\x1bM\n"};
    static const char* const Readers[] = {"\x1b[6n",
                                          "\x1b"
                                          "7",
                                          "\x1b[s",
                                          "\x1b[C",
                                          "\x1b[?6n",
                                          "x",
                                          ""};
    QByteArray scene = Sizes[random() % std::size(Sizes)];
    scene += Moves[random() % std::size(Moves)];
    scene += Pens[random() % std::size(Pens)];
    scene += randomText(random, int(random() % columns));
    scene += Controls[random() % std::size(Controls)];
    scene += Readers[random() % std::size(Readers)];
    return scene;
}

// Pieces of the dictionary between runs of text: ASCII of any length (the fast path's own), now and
// then a character past ASCII, control sequences with parameters drawn at random, and scenes built
// around what the fast path must hand over to the engine exactly.
QByteArray randomStream(std::mt19937& random, const std::vector<QByteArray>& pieces, int steps, int columns) {
    static const char* const Finals[] = {"H", "C", "D", "A", "B", "G", "d", "K", "J", "@", "P", "X", "L",
                                         "M", "S", "T", "r", "s", "u", "m", "b", "E", "F", "I", "Z", "e"};
    // Characters past ASCII, and stray bytes (the UTF-8 clean-up keeps a stray continuation byte for the
    // engine, and makes anything else a replacement character).
    static const char* const Others[] = {
        "\xc3\xa9",     "\xe4\xb8\xad", "\xcc\x81", "\xe2\x94\x80", "\xf0\x9f\x98\x80",
        "\xef\xb8\x8f", "\xe2\x83\xa3", "\x80",     "\x8e",         "\x9f",
        "\xa0",         "\xc3",         "\xe1",     "\xff"};
    QByteArray stream;
    for (int step = 0; step < steps; ++step) {
        const unsigned kind = random() % 100;
        if (kind < 42) {
            stream += pieces[random() % pieces.size()];
        } else if (kind < 80) {
            stream += randomText(random, 1 + int(random() % (random() % 4 == 0 ? 120 : 12)));
            if (random() % 8 == 0)
                stream += Marks[random() % std::size(Marks)];
        } else if (kind < 87) {
            stream += Others[random() % std::size(Others)];
        } else if (kind < 90) {
            stream += marginScene(random, columns);
        } else if (kind < 93) {
            stream += doubleLineScene(random, columns);
        } else {
            stream += "\x1b[";
            for (int count = int(random() % 3); count > 0; --count)
                stream += QByteArray::number(int(random() % 30)) + (count > 1 ? ";" : "");
            stream += Finals[random() % std::size(Finals)];
        }
    }
    return stream;
}

} // namespace

TEST(TerminalFastPathTest, RandomStreamsLeaveWhatTheEngineAloneLeaves) {
    const std::vector<QByteArray> pieces =
        dictionary(QStringLiteral(KESTRUM_FUZZ_FOLDER "/TerminalFastPath.dict"));
    ASSERT_GT(pieces.size(), 100u);
    struct Size {
        int rows;
        int columns;
    };
    const Size sizes[] = {{6, 20}, {5, 11}, {8, 40}};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        const Size size = sizes[seed % std::size(sizes)];
        const QByteArray stream = randomStream(random, pieces, 300, size.columns);
        // Reads of 0 bytes stand for reads of 1 to 8 bytes drawn at random.
        for (const qsizetype read : {qsizetype(1), qsizetype(3), qsizetype(4096), qsizetype(0)}) {
            FastPathCheck check(size.rows, size.columns);
            std::mt19937 cuts(seed);
            std::string found;
            qsizetype offset = 0;
            while (offset < stream.size() && found.empty()) {
                const qsizetype length =
                    std::min(read > 0 ? read : qsizetype(1 + cuts() % 8), stream.size() - offset);
                found = check.feed(QByteArrayView(stream).sliced(offset, length));
                offset += length;
            }
            if (found.empty())
                found = check.probe();
            ASSERT_EQ(found, "") << "seed " << seed << ", reads of " << read << ", after byte "
                                 << std::min(offset, stream.size()) << " of "
                                 << FastPathCheck::printableBytes(
                                        stream.left(std::min(offset, stream.size())).right(160));
        }
    }
}

// The faults the check first found, each the fast path and the engine going apart.
TEST(TerminalFastPathTest, KnownDifferencesStayMended) {
    const QByteArray longLine = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct Case {
        QByteArray input;
        int rows = 24;
        int columns = 80;
    };
    const Case cases[] = {
        {"\x1b[24;1H\x1b#6\n" + longLine + "\r\n" + longLine + "\r\n"},
        {"\x1b#6\x1bM" + longLine},
        {"\x1b[24;1H\x1b#3\x1b[S" + longLine},
        {"A\x1b]2;abc\x1b[1mBold"},
        {"\x1b_apc\x1b[2Ctext"},
        {QByteArray(79, 'x') + "e\xcc\x81"},
        {"abcdef\x1b[1;3H\x1b[4h\xe4\xb8\xad\x1b[4l"},
        {"\x1b[0;5;3mX\x1b[48mY"},
        {"\x1b[1;50H\x1b#44\r\x1b#8ab"},
        {"\x1b[24d\x1b#6" + QByteArray(41, 'x') + "\r\x1b#8ab"},
        {"\x1bn\x1b(0\x1b]2;\x0f\x1b\\ab\xe4\xb8\xad"
         "e\xcc\x81z"},
        // On a narrow screen: origin mode stays on through a reset with two leader bytes.
        {"\x1b[?69h\x1b[?6h\x1b[??6l\x1b[30s&\x1b[mte&\x1b[6n", 3, 25},
        {"\x1b[24H\x1b#6\t\t\t\t\t3\f\x1b#8ab"},
        {"aj\x1b[4h\xe4\xb8\xadm\x1b[;3HJ\x1b[4ly\x1b[;3H\x1b_\x1b[4h\xe4\xb8\xad"},
        {"\x1b[4h\xe4\xb8\xadm\x1b[;3H\xe1"
         "bc q[\x1b[4l\x1b[rm3\x1b[4\xff\xff\xffh\xe4\xb8\xad"},
        // A single shift over a byte the shifted set decodes nothing from.
        {"\x1bN\x1b*0\x80"
         "ab"},
        {"\x1bO\x1b+0\x9f\x80\x8fqx"},
        {"\x1bN\x1b*A\xc2\x8e}"
         "ab"},
        // A line feed inside an escape sequence ends the wrap pending at the edge once the sequence ends.
        {"ab\x1b\n@", 1, 2},
        // A mark after a control that follows the glyph at the edge joins that glyph.
        {"\xffH\x01\xef\xb8\x87", 1, 2},
        // Designations with intermediate bytes past the first, which the engine ignores whole.
        {"\x1b(0\x1b((Bqqqq"},
        {"\x1b(0\x1b( Bqqqq"},
        {"\x1b(0\x1b)(B\x0eqq\x0fqq"},
        {"\x1b(A\x1b(!B#|"},
        {"\x1b(0\x1b(%5qq\x1b(\"?qq\x1b*(Bx\x1bnqq"},
        // Without autowrap, the character past the margin takes the last column and the marks after it.
        {"\x1b[?7labcdef\xcc\x81", 3, 5},
        {"\x1b[?7labcdef\xef\xb8\x8f", 3, 5},
        {"\x1b[?7labcde\x1b[1mf\xcc\x81g\xcc\x82\xcc\xa3", 3, 5},
        // A pen set on a single-width line, then a line feed past the middle of a double-width one: the
        // cursor stays there for the report.
        {"\x1b#6\x1b[L\x1b[mabcd\n\x1b[6n", 2, 6},
        {"\x1b[2;1H\x1b#3\x1b[1;1H\x1b[31m" + QByteArray(50, 'y') +
         "\n\x1b"
         "7\x1b[6n"},
    };
    for (const Case& c : cases) {
        for (const qsizetype read : {qsizetype(1), qsizetype(3), qsizetype(4096)}) {
            FastPathCheck check(c.rows, c.columns);
            std::string found;
            for (qsizetype offset = 0; offset < c.input.size() && found.empty(); offset += read)
                found = check.feed(
                    QByteArrayView(c.input).sliced(offset, std::min(read, c.input.size() - offset)));
            if (found.empty())
                found = check.probe();
            EXPECT_EQ(found, "") << FastPathCheck::printableBytes(c.input) << " in reads of " << read;
        }
    }
}

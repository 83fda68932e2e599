// Our screen against libvterm's own screen layer (VTermScreen, the library's reference model): recorded
// output of real programs, fed in reads of 1, 7 and 4096 bytes, must leave the same text in every cell
// and the cursor in the same place. Where the two differ on purpose, xterm decides; see the table.
#include "terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vterm.h>

using namespace kestrum;

namespace {

// Recorded with a pseudo-terminal of 80x24 and TERM=xterm-256color.
struct Stream {
    // Labels failure messages.
    const char* name;
    // An entry whose bytes are empty ends the table.
    QByteArray bytes;
};

// Declared here so the long byte table can be defined at the end of the file, in the same unnamed
// namespace.
const Stream& stream(int index);

// libvterm's screen layer, as a program embedding it would use it.
class ReferenceScreen {
public:
    // The hard reset, done after the alternate screen is enabled, puts the state and the screen in
    // their starting condition before any bytes arrive.
    ReferenceScreen(int rows, int columns) : m_vterm(vterm_new(rows, columns)) {
        vterm_set_utf8(m_vterm, 1);
        m_screen = vterm_obtain_screen(m_vterm);
        vterm_screen_enable_altscreen(m_screen, 1);
        vterm_screen_reset(m_screen, 1);
    }
    ~ReferenceScreen() { vterm_free(m_vterm); }
    // The class owns the raw VTerm pointer, so a copy would free it twice.
    ReferenceScreen(const ReferenceScreen&) = delete;
    ReferenceScreen& operator=(const ReferenceScreen&) = delete;

    // Each call writes one read's bytes, so the reference sees the same splits as the emulator.
    void feed(QByteArrayView bytes) { vterm_input_write(m_vterm, bytes.data(), size_t(bytes.size())); }
    // Formats a cell so it compares directly with text() for the emulator: the second half of a
    // wide character gives an empty string, an empty cell gives a space, and otherwise the code
    // points are read until the first zero or VTERM_MAX_CHARS_PER_CELL, so a base character keeps
    // its combining marks.
    std::u32string text(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
        if (cell.chars[0] == uint32_t(-1))
            return U""; // second half of a wide character
        if (cell.chars[0] == 0)
            return U" ";
        std::u32string text;
        for (int index = 0; index < VTERM_MAX_CHARS_PER_CELL && cell.chars[index] != 0; ++index)
            text.push_back(char32_t(cell.chars[index]));
        return text;
    }
    // A cell's pen in our own terms, for comparing attributes and colours. An erased cell takes only the
    // background here, as in xterm, where libvterm's screen keeps the whole pen.
    std::string pen(int row, int column) const {
        // A zero first character marks an empty cell, the same test text() uses.
        VTermScreenCell cell{};
        vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
        if (cell.chars[0] == 0)
            return colour(cell.bg);
        return penText(cell.attrs.bold, cell.attrs.italic, cell.attrs.underline, cell.attrs.blink,
                       cell.attrs.reverse, cell.attrs.strike, colour(cell.fg), colour(cell.bg));
    }
    // What it answered, as a child would read it.
    const QByteArray& replies() const { return m_replies; }
    // Replies from the library are appended to m_replies through the user pointer, so the object
    // must not move while it is being fed; copying is deleted. Only the instance whose answers are
    // compared calls this.
    void answerInto() {
        vterm_output_set_callback(
            m_vterm,
            [](const char* bytes, size_t length, void* user) {
                static_cast<ReferenceScreen*>(user)->m_replies.append(bytes, qsizetype(length));
            },
            this);
    }

    // The default mask is checked first, so a colour flagged as default reads "default" whatever
    // its index or RGB fields hold. This matches the emulator-side colour(), where only Indexed
    // and Rgb get numbers.
    static std::string colour(const VTermColor& color) {
        if (color.type & VTERM_COLOR_DEFAULT_MASK)
            return "default";
        if (VTERM_COLOR_IS_INDEXED(&color))
            return "index " + std::to_string(color.indexed.idx);
        return "rgb " + std::to_string(color.rgb.red) + ',' + std::to_string(color.rgb.green) + ',' +
               std::to_string(color.rgb.blue);
    }
    // Both sides format their pens through this one function, so a difference in spacing or order
    // cannot cause a false mismatch. For example, bold with foreground index 1 on a default
    // background gives "bold index 1/default", and underline 3 adds "underline3 ".
    static std::string penText(bool bold, bool italic, int underline, bool blink, bool reverse, bool strike,
                               const std::string& foreground, const std::string& background) {
        return std::string(bold ? "bold " : "") + (italic ? "italic " : "") +
               (underline ? "underline" + std::to_string(underline) + ' ' : "") + (blink ? "blink " : "") +
               (reverse ? "reverse " : "") + (strike ? "strike " : "") + foreground + '/' + background;
    }

    // The cursor comes from the state layer as a 0-based row and column pair, the same order as
    // the emulator's cursorRow and cursorColumn.
    std::pair<int, int> cursor() const {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &position);
        return {position.row, position.col};
    }

private:
    VTerm* m_vterm;
    // Set in the constructor body, which runs after m_vterm exists.
    VTermScreen* m_screen = nullptr;
    // Holds the library's answers, but only after answerInto.
    QByteArray m_replies;
};

std::string colour(TerminalColor color) {
    // Link bits are removed first, so a link id stored with the colour never makes two equal
    // colours compare as different.
    color = color.withoutLink();
    switch (color.kind()) {
    case TerminalColor::Indexed:
        return "index " + std::to_string(color.index());
    case TerminalColor::Rgb:
        return "rgb " + std::to_string(color.red()) + ',' + std::to_string(color.green()) + ',' +
               std::to_string(color.blue());
    // Every kind other than Indexed and Rgb reads as default, matching the reference's default
    // mask.
    default:
        return "default";
    }
}

std::string pen(const TerminalEmulator& emulator, int row, int column) {
    const TerminalCell& cell = emulator.grid().cell(row, column);
    // An empty cell gives only its background, as ReferenceScreen::pen does for an erased cell.
    if (cell.isEmpty())
        return colour(cell.background);
    // The underline style is taken out of content with the mask and shift, giving the same integer
    // that libvterm keeps in attrs.underline.
    return ReferenceScreen::penText(
        cell.has(TerminalCell::Bold), cell.has(TerminalCell::Italic),
        int((cell.content & TerminalCell::UnderlineMask) >> TerminalCell::UnderlineShift),
        cell.has(TerminalCell::Blink), cell.has(TerminalCell::Reverse), cell.has(TerminalCell::Strike),
        colour(cell.foreground), colour(cell.background));
}

// Collects every reply the emulator sends, in order, for comparison with the reference's answers.
struct Replies : TerminalEmulator::Client {
    QByteArray bytes;
    void emulatorReply(QByteArrayView reply) override { bytes.append(reply); }
};

std::u32string text(const TerminalEmulator& emulator, int row, int column) {
    const TerminalCell& cell = emulator.grid().cell(row, column);
    // WideTail is checked before emptiness, so the second half of a wide character gives an empty
    // string, like the reference's -1 cell.
    if (cell.has(TerminalCell::WideTail))
        return U"";
    if (cell.isEmpty())
        return U" ";
    // A cell flagged as a cluster holds a key into the grid's cluster store instead of a code
    // point.
    if (cell.has(TerminalCell::Cluster))
        return std::u32string(emulator.grid().cluster(cell.character()));
    return std::u32string(1, char32_t(cell.character()));
}

// Feeds the bytes in pieces of chunk bytes with a shorter last piece; 10 bytes in chunks of 4 go
// in as 4, 4 and 2. It works for either screen type because both take a QByteArrayView.
template <typename Screen> void feedInReads(Screen& screen, const QByteArray& bytes, qsizetype chunk) {
    for (qsizetype offset = 0; offset < bytes.size(); offset += chunk)
        screen.feed(QByteArrayView(bytes).sliced(offset, std::min(chunk, bytes.size() - offset)));
}

} // namespace

TEST(TerminalScreenDifferentialTest, RecordedProgramsLeaveTheSameScreenAsLibvterms) {
    constexpr int Rows = 24;
    constexpr int Columns = 80;
    // The loop stops at the table's entry with empty bytes, so every real entry needs at least one
    // byte.
    for (int index = 0; !stream(index).bytes.isEmpty(); ++index) {
        const Stream& recorded = stream(index);
        // Reads of 1 and 7 bytes split escape sequences and UTF-8 characters across feeds; 4096
        // takes most streams whole.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            // Each read size starts from a fresh pair of screens, so nothing carries over between
            // runs.
            ReferenceScreen reference(Rows, Columns);
            TerminalEmulator ours(Rows, Columns);
            feedInReads(reference, recorded.bytes, chunk);
            feedInReads(ours, recorded.bytes, chunk);
            const std::string label = std::string(recorded.name) + " in reads of " + std::to_string(chunk);
            // Only text is compared here, not pens.
            int differences = 0;
            for (int row = 0; row < Rows; ++row) {
                for (int column = 0; column < Columns; ++column) {
                    // The && means the counter grows only for a differing cell, and only the first
                    // five differences become messages. The full count is checked after the loop,
                    // so a large difference does not flood the output.
                    if (text(ours, row, column) != reference.text(row, column) && ++differences <= 5)
                        ADD_FAILURE()
                            << label << ": row " << row << " column " << column << " differs: "
                            << QString::fromStdU32String(text(ours, row, column)).toStdString() << " against "
                            << QString::fromStdU32String(reference.text(row, column)).toStdString();
                }
            }
            EXPECT_EQ(differences, 0) << label;
            // The cursor must match as well as the cell text.
            EXPECT_EQ(std::make_pair(ours.cursorRow(), ours.cursorColumn()), reference.cursor()) << label;
        }
    }
}

// Text and SGRs that the emulator handles without the engine, wherever the engine's own pen is read back
// (a cursor save and restore, the alternate screen, a status request) or an SGR is the engine's to apply:
// every cell's text, attributes and colours, the cursor and the answers as libvterm's own screen has them.
TEST(TerminalScreenDifferentialTest, ColouredTextLeavesTheSameCellsAndAnswersAsLibvterms) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Every case is written to exercise the pen the emulator keeps itself against the pen
    // libvterm's engine keeps, including saves, screen switches and status requests that read the
    // pen back.
    const Case cases[] = {
        {"colours between short words",
         "\x1b[31mab\x1b[1;38;5;200mc \x1b[38;2;1;2;3mdefg\x1b[0m h\x1b[92;104mij\x1b[39;49mk\x1b[7m\r\nnext "
         "\x1b[3;4;5;7;9mall\x1b[22;23;24;25;27;29m none\x1b[21mdouble\x1b[m\x1b[;1mbold\x1b[0m"},
        {"a saved cursor keeps the pen set before it", "\x1b[1;31mred\x1b"
                                                       "7\x1b[0mplain\x1b"
                                                       "8again\x1b[4;42m\x1b[?1048h\x1b[mx\x1b[?1048l after"},
        {"the alternate screen keeps the pen of the main one",
         "\x1b[1;33mA\x1b[?1049h\x1b[0mB\x1b[?1049lC\x1b[35mD\x1b[?1049h\x1b[?1049lE"},
        {"the pen asked back", "\x1b[3;95;48;5;17mtext\x1bP$qm\x1b\\\x1b[0;38;2;9;8;7mmore\x1bP$qm\x1b\\"},
        {"a pen the engine set, then colours set here",
         "\x1b[4:3mcurly\x1b[31mred\x1bP$qm\x1b\\\x1b[11mfont\x1b[32mgreen\x1bP$qm\x1b\\\x1b"
         "7\x1b[m\x1b"
         "8x"},
        {"colour forms the engine applies itself",
         "\x1b[38;5mx\x1b[38;2;1;2my\x1b[58;5;3mz\x1b[38:5:100mw\x1b[38;5;300mv\x1b[1;38;2;1;2;3;4mu\x1b[31;"
         "1;1;1;1;1;1;1;1;1;1;1;1;1;1;4mt"},
        {"coloured runs longer than a line, scrolling",
         "abcdefghijklmnopqrstuvwxyz\x1b[33mABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnop\x1b[44mqr"
         "stuvwxyz\r\n\x1b[7mreverse line that wraps around\x1b[m\r\n1\r\n2\r\n3"},
        {"colours over wide characters and a combining mark",
         "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\x1b[1;1H\x1b[32ma\x1b[33mbc\x1b[34me\xcc\x81\x1b[35mfg"},
        {"colours in insert mode and at a margin without wrap",
         "0123456789\r\x1b[4h\x1b[31mins\x1b[32mert\x1b[4l\x1b[?7l\r\n\x1b[36mabcdefghijklmnopqrstuvwxyz"
         "\x1b[37m0123\x1b[?7h"},
        {"every attribute and two true colours, then a save",
         "\x1b[11m\x1b[4:3m\x1b[1;3;5;7;9;38;2;1;2;3;48;2;4;5;6mx\x1b"
         "7\x1b[my\x1b"
         "8z\x1bP$qm\x1b\\"},
        {"a reset clears the pen set here", "\x1b[1;31mred\x1b"
                                            "cplain\x1b[!p\x1b[32mgreen\x1b[!pplain"},
        // The engine keeps the wrap pending while the cursor stays, whatever becomes of the line (but for
        // a line feed, which ends it in xterm: see TerminalXtermTableTest).
        {"a wrap pending at a double-width line's margin, then the line made single width",
         "\x1b#60123456789\x1b#5abc"},
    };
    // A small 4 by 20 screen makes the longer runs wrap and scroll within a few bytes.
    constexpr int Rows = 4;
    constexpr int Columns = 20;
    for (const Case& c : cases) {
        // libvterm loses a status request split across its writes: its answers come from one whole write.
        ReferenceScreen answering(Rows, Columns);
        // This instance takes the bytes in one write, and its answers serve as the expected
        // replies for every read size.
        answering.answerInto();
        answering.feed(c.bytes);
        // Reads of 1 and 3 bytes split SGR parameters and status requests at many points.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(4096)}) {
            ReferenceScreen reference(Rows, Columns);
            TerminalEmulator ours(Rows, Columns);
            Replies replies;
            // Without a client the emulator's answers would go nowhere to compare.
            ours.setClient(&replies);
            feedInReads(reference, c.bytes, chunk);
            feedInReads(ours, c.bytes, chunk);
            const std::string label = std::string(c.name) + " in reads of " + std::to_string(chunk);
            int differences = 0;
            for (int row = 0; row < Rows; ++row) {
                for (int column = 0; column < Columns; ++column) {
                    // Text and pen are joined into one string per cell, so a single message shows
                    // both when either differs.
                    const std::string expected =
                        QString::fromStdU32String(reference.text(row, column)).toStdString() + ' ' +
                        reference.pen(row, column);
                    const std::string actual =
                        QString::fromStdU32String(text(ours, row, column)).toStdString() + ' ' +
                        pen(ours, row, column);
                    if (actual != expected && ++differences <= 5)
                        ADD_FAILURE() << label << ": row " << row << " column " << column << ": " << actual
                                      << " against " << expected;
                }
            }
            EXPECT_EQ(differences, 0) << label;
            EXPECT_EQ(std::make_pair(ours.cursorRow(), ours.cursorColumn()), reference.cursor()) << label;
            // The emulator must give the same answers for every read size, byte for byte as the
            // reference gave them for the whole write.
            EXPECT_EQ(replies.bytes.toStdString(), answering.replies().toStdString()) << label;
            // A null result means the emulator's own consistency check found nothing wrong after
            // the run.
            EXPECT_EQ(ours.brokenInvariant(), nullptr) << label;
        }
    }
}

namespace {

const Stream& stream(int index) {
    // The table is built once, on the first call, and stays for the program's life, so callers can
    // keep the reference they get back.
    static const Stream streams[] = {
        {"a shell with a line that wraps", "\x1b[?2004huser@host:~$ echo this is a long command line that "
                                           "wraps past the eightieth column of the"
                                           " terminal for sure && echo done\r\n"
                                           "\x1b[?2004l\rthis is a long command line that wraps past the "
                                           "eightieth column of the terminal for su"
                                           "re\r\n"
                                           "done\r\n"
                                           "\x1b[?2004huser@host:~$ exit\r\n"
                                           "\x1b[?2004l\rexit\r\n"},
        {"ls --color",
         "\x1b[?2004huser@host:~$ ls --color=always -l lsdir | sed 's/[0-9][0-9]:[0-9][0-9]/12:00/; "
         "s/root/use"
         "r/g'\r\n"
         "\x1b[?2004l\rtotal 16\r\n"
         "-rw-r--r-- 1 user user    0 Dec 14 12:00 README.md\r\n"
         "drwxr-xr-x 2 user user 4096 Dec 14 12:00 \x1b[0m\x1b[01;34mbuild\x1b[0m\r\n"
         "drwxr-xr-x 2 user user 4096 Dec 14 12:00 \x1b[01;34mdocs\x1b[0m\r\n"
         "lrwxrwxrwx 1 user user    9 Dec 14 12:00 \x1b[01;36mlink.md\x1b[0m -> README.md\r\n"
         "-rw-r--r-- 1 user user    0 Dec 14 12:00 main.cpp\r\n"
         "-rw-r--r-- 1 user user    0 Dec 14 12:00 notes.txt\r\n"
         "-rwxr-xr-x 1 user user   10 Dec 14 12:00 \x1b[01;32mrun.sh\x1b[0m\r\n"
         "drwxr-xr-x 2 user user 4096 Dec 14 12:00 \x1b[01;34msrc\x1b[0m\r\n"
         "\x1b[?2004huser@host:~$ ls --color=always lsdir\r\n"
         "\x1b[?2004l\rREADME.md  \x1b[0m\x1b[01;34mbuild\x1b[0m  \x1b[01;34mdocs\x1b[0m  \x1b[01;36mlink.md"
         "\x1b[0m  main.cpp  notes.txt  \x1b[01;32mrun.sh\x1b[0m  \x1b[01;34msrc\x1b[0m\r\n"
         "\x1b[?2004huser@host:~$ exit\r\n"
         "\x1b[?2004l\rexit\r\n"},
        {"vim scrolling, deleting and opening lines on the alternate screen",
         "\x1b[?1049h\x1b[22;0;0t\x1b[>4;2m\x1b[?1h\x1b=\x1b[?2004h\x1b[?1004h\x1b[1;24r\x1b[?12h\x1b[?"
         "12l\x1b"
         "[22;2t\x1b[22;1t\x1b[27m\x1b[23m\x1b[29m\x1b[m\x1b[H\x1b[2J\x1b[?25l\x1b[24;1H\"file.txt\" 200L, "
         "969"
         "2B\x1b[2;1H\xe2\x96\xbd\x1b[6n\x1b[2;1H  \x1b[3;1H\x1bPzz\x1b\\\x1b[0%m\x1b[6n\x1b[3;1H           "
         "\x1b[1;1H\x1b[>c\x1b]10;?\x07\x1b]11;?\x07\x1b[1;1Hline 1 of the file, with some words to fill it\r"
         "\n"
         "line 2 of the file, with some words to fill it\x1b[2;47H\x1b[K\x1b[3;1Hline 3 of the file, with "
         "some"
         " words to fill it\x1b[3;47H\x1b[K\x1b[4;1Hline 4 of the file, with some words to fill it\r\n"
         "line 5 of the file, with some words to fill it\r\n"
         "line 6 of the file, with some words to fill it\r\n"
         "line 7 of the file, with some words to fill it\r\n"
         "line 8 of the file, with some words to fill it\r\n"
         "line 9 of the file, with some words to fill it\r\n"
         "line 10 of the file, with some words to fill it\r\n"
         "line 11 of the file, with some words to fill it\r\n"
         "line 12 of the file, with some words to fill it\r\n"
         "line 13 of the file, with some words to fill it\r\n"
         "line 14 of the file, with some words to fill it\r\n"
         "line 15 of the file, with some words to fill it\r\n"
         "line 16 of the file, with some words to fill it\r\n"
         "line 17 of the file, with some words to fill it\r\n"
         "line 18 of the file, with some words to fill it\r\n"
         "line 19 of the file, with some words to fill it\r\n"
         "line 20 of the file, with some words to fill it\r\n"
         "line 21 of the file, with some words to fill it\r\n"
         "line 22 of the file, with some words to fill it\r\n"
         "line 23 of the file, with some words to fill "
         "it\x1b[1;1H\x1b[?25h\x1b[?4m\x1b[?25l\x1b[1;23r\x1b[1;1"
         "H\x1b[11M\x1b[1;24r\x1b[13;1Hline 24 of the file, with some words to fill it\r\n"
         "line 25 of the file, with some words to fill it\r\n"
         "line 26 of the file, with some words to fill it\r\n"
         "line 27 of the file, with some words to fill it\r\n"
         "line 28 of the file, with some words to fill it\r\n"
         "line 29 of the file, with some words to fill it\r\n"
         "line 30 of the file, with some words to fill it\r\n"
         "line 31 of the file, with some words to fill it\r\n"
         "line 32 of the file, with some words to fill it\r\n"
         "line 33 of the file, with some words to fill it\r\n"
         "line 34 of the file, with some words to fill "
         "it\x1b[24;1H\x1b[K\x1b[1;1H\x1b[?25h\x1b[?25l\x1b[1;23r"
         "\x1b[1;1H\x1b[11M\x1b[1;24r\x1b[13;1Hline 35 of the file, with some words to fill it\r\n"
         "line 36 of the file, with some words to fill it\r\n"
         "line 37 of the file, with some words to fill it\r\n"
         "line 38 of the file, with some words to fill it\r\n"
         "line 39 of the file, with some words to fill it\r\n"
         "line 40 of the file, with some words to fill it\r\n"
         "line 41 of the file, with some words to fill it\r\n"
         "line 42 of the file, with some words to fill it\r\n"
         "line 43 of the file, with some words to fill it\r\n"
         "line 44 of the file, with some words to fill it\r\n"
         "line 45 of the file, with some words to fill it\x1b[1;1H\x1b[?25h\x1b[?25l\x1b[1;23r\x1b[23;1H\r\n"
         "\x1b[1;24r\x1b[23;1Hline 46 of the file, with some words to fill "
         "it\x1b[1;1H\x1b[?25h\x1b[?25l\x1b[1"
         ";23r\x1b[23;1H\r\n"
         "\x1b[1;24r\x1b[23;1Hline 47 of the file, with some words to fill "
         "it\x1b[1;1H\x1b[?25h\x1b[?25l\x1b[1"
         ";23r\x1b[23;1H\r\n"
         "\x1b[1;24r\x1b[23;1Hline 48 of the file, with some words to fill "
         "it\x1b[1;1H\x1b[?25h\x1b[?25l\x1b[1"
         ";23r\x1b[1;1H\x1b[L\x1b[1;24r\x1b[1;1Hline 25 of the file, with some words to fill it\r\n"
         "\x1b[?25h\x1b[?25l\x1b[1;23r\x1b[1;1H\x1b[L\x1b[1;24r\x1b[1;1Hline 24 of the file, with some words "
         "t"
         "o fill it\r\n"
         "\r\n"
         "\x1b[?25h\x1b[?25l\x1b[1;6H1 of the file, with some words to fill it\x1b[1;47H\x1b[K\x1b[2;7H of "
         "the"
         " file, with some words to fill it\x1b[2;47H\x1b[K\x1b[3;6H3 of the file, with some words to fill it"
         "\x1b[3;47H\x1b[K\x1b[4;6H4 of the file, with some words to fill it\x1b[4;47H\x1b[K\x1b[5;6H5 of "
         "the "
         "file, with some words to fill it\x1b[5;47H\x1b[K\x1b[6;6H6 of the file, with some words to fill it"
         "\x1b[6;47H\x1b[K\x1b[7;6H7 of the file, with some words to fill it\x1b[7;47H\x1b[K\x1b[8;6H8 of "
         "the "
         "file, with some words to fill it\x1b[8;47H\x1b[K\x1b[9;6H9 of the file, with some words to fill it"
         "\x1b[9;47H\x1b[K\x1b[10;6H10\x1b[11;6H11\x1b[12;6H12\x1b[13;6H13\x1b[14;6H14\x1b[15;6H15\x1b[16;"
         "6H16"
         "\x1b[17;6H17\x1b[18;6H18\x1b[19;6H19\x1b[20;6H20\x1b[21;6H21\x1b[22;6H22\x1b[23;6H23\x1b[10;1H\x1b["
         "?"
         "25h\x1b[?25l\x1b[10;23r\x1b[23;1H\r\n"
         "\x1b[1;24r\x1b[23;1Hline 24 of the file, with some words to fill "
         "it\x1b[10;1H\x1b[?25h\x1b[?25l\x1b["
         "24;1H\x1b[1m-- INSERT "
         "--\x1b[m\x1b[24;1H\x1b[K\x1b[10;8H\x1b[10;23r\x1b[10;1H\x1b[L\x1b[1;24r\x1b[10"
         ";1Hnew line\x1b[24;1H\x1b[1m-- INSERT "
         "--\x1b[10;9H\x1b[?25h\x1b[?25l\x1b[m\x1b[24;1H\x1b[K\x1b[10;8H"
         "\x1b[?25h\x1b[?25l\x1b[24;1H3 fewer lines\x1b[10;23r\x1b[10;1H\x1b[3M\x1b[1;24r\x1b[21;1Hline 24 "
         "of "
         "the file, with some words to fill it\r\n"
         "line 25 of the file, with some words to fill it\r\n"
         "line 26 of the file, with some words to fill it\x1b[24;1H\x1b[K\x1b[24;1H3 fewer "
         "lines\x1b[10;1H\x1b"
         "[?25h\x1b[?25l\x1b[1;7H78 of the file, with some words to fill it\x1b[2;6H179 of the file, with "
         "some"
         " words to fill it\x1b[3;6H180 of the file, with some words to fill it\x1b[4;6H181 of the file, "
         "with "
         "some words to fill it\x1b[5;6H182 of the file, with some words to fill it\x1b[6;6H183 of the file, "
         "w"
         "ith some words to fill it\x1b[7;6H184 of the file, with some words to fill it\x1b[8;6H185 of the "
         "fil"
         "e, with some words to fill it\x1b[9;6H186 of the file, with some words to fill it\x1b[10;7H87 of "
         "the"
         " file, with some words to fill it\x1b[11;7H88 of the file, with some words to fill it\x1b[12;7H89 "
         "of"
         " the file, with some words to fill it\x1b[13;7H90 of the file, with some words to fill "
         "it\x1b[14;7H9"
         "1 of the file, with some words to fill it\x1b[15;7H92 of the file, with some words to fill "
         "it\x1b[16"
         ";8H3 of the file, with some words to fill it\x1b[17;6H194 of the file, with some words to fill it"
         "\x1b[18;6H195 of the file, with some words to fill it\x1b[19;6H196 of the file, with some words to "
         "f"
         "ill it\x1b[20;6H197 of the file, with some words to fill it\x1b[21;6H198 of the file, with some "
         "word"
         "s to fill it\x1b[22;6H199 of the file, with some words to fill it\x1b[23;7H00 of the file, with "
         "some"
         " words to fill it\r\x1b[?25h\x1b[?25line 200 of the file, with some words to fill "
         "it\x1b[23;48H\x1b["
         "K\x1b[23;1H\x1b[?25h\x1b[?25l\x1b[1;7H of the file, with some words to fill "
         "it\x1b[1;47H\x1b[K\x1b[2"
         ";6H2 of the file, with some words to fill it\x1b[2;47H\x1b[K\x1b[3;6H3 of the file, with some "
         "words "
         "to fill it\x1b[3;47H\x1b[K\x1b[4;6H4 of the file, with some words to fill "
         "it\x1b[4;47H\x1b[K\x1b[5;6"
         "H5 of the file, with some words to fill it\x1b[5;47H\x1b[K\x1b[6;6H6 of the file, with some words "
         "to"
         " fill it\x1b[6;47H\x1b[K\x1b[7;6H7 of the file, with some words to fill "
         "it\x1b[7;47H\x1b[K\x1b[8;6H8"
         " of the file, with some words to fill it\x1b[8;47H\x1b[K\x1b[9;6H9 of the file, with some words to "
         "f"
         "ill it\x1b[9;47H\x1b[K\x1b[10;7H3 of the file, with some words to fill "
         "it\x1b[10;48H\x1b[K\x1b[11;7H"
         "4 of the file, with some words to fill it\x1b[11;48H\x1b[K\x1b[12;7H5 of the file, with some words "
         "t"
         "o fill it\x1b[12;48H\x1b[K\x1b[13;7H6 of the file, with some words to fill "
         "it\x1b[13;48H\x1b[K\x1b[1"
         "4;7H7 of the file, with some words to fill it\x1b[14;48H\x1b[K\x1b[15;7H8 of the file, with some "
         "wor"
         "ds to fill it\x1b[15;48H\x1b[K\x1b[16;8H of the file, with some words to fill it\x1b[16;48H\x1b[K"
         "\x1b[17;6H20 of the file, with some words to fill it\x1b[17;48H\x1b[K\x1b[18;6H21 of the file, "
         "with "
         "some words to fill it\x1b[18;48H\x1b[K\x1b[19;6H22 of the file, with some words to fill "
         "it\x1b[19;48"
         "H\x1b[K\x1b[20;6H23 of the file, with some words to fill it\x1b[20;48H\x1b[K\x1b[21;6H24 of the "
         "file"
         ", with some words to fill it\x1b[21;48H\x1b[K\x1b[22;6H25 of the file, with some words to fill it"
         "\x1b[22;48H\x1b[K\x1b[23;1Hline 26\x1b[1;1H\x1b[?25h\x1b[?25l\x1b[1;23r\x1b[1;1H\x1b[2M\x1b[1;24r"
         "\x1b[1;6H1\x1b[41Cline 2 of the file, with some worr\x1b[2;1Hds to fill it line 3 of the file, "
         "with "
         "some words to fill it line 4 of the file,,\x1b[3;1H with some words to fill it line 5 of the file, "
         "w"
         "ith some words to fill it\x1b[22;1Hline 27 of the file, with some words to fill it\r\n"
         "line 28 of the file, with some words to fill "
         "it\x1b[24;1H\x1b[K\x1b[3;28H\x1b[?25h\x1b[?25l\x1b[24;1"
         "H:q!\r\x1b[?2004l\x1b[>4;m\x1b[23;2t\x1b[23;1t\x1b[24;1H\x1b[K\x1b[24;1H\x1b[?1004l\x1b[?2004l\x1b["
         "?"
         "1l\x1b>\x1b[?1049l\x1b[23;0;0t\x1b[?25h\x1b[>4;m"},
        {"readline deleting characters",
         "\x1b[?2004huser@host:~$ hello world\b\b\b\b\bbig world\b\b\b\b\b\b\x1b[1Pworld\b\b\b\b\b\b\x1b["
         "1Pworld\b\b\b\b\b\b\b\b\b\b\b\b\b\x1b[1P\x1b[1P\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C"
         "\x1b[C\x1b[C\x1b[C\b\b\b\b\b\b\b\b\b\b\b\x1b[Kexit\r\n\x1b[?2004l\rexit\r\n"},
        {"tab stops set and cleared by tabs",
         "\x1b[?2004huser@host:~$ printf 'a\\tbb\\tccc\\t|\\n'; tabs -4; printf 'a\\tbb\\tccc\\t|\\n'; tabs "
         "3,"
         "10,30; printf 'x\\ty\\tz\\tw\\n'; tabs -8\r\n"
         "\x1b[?2004l\ra\tbb\tccc\t|\r\n"
         "\x1b[3g\r\x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    "
         "\x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH    \x1bH   "
         "\ra\tbb\tcc"
         "c\t|\r\n"
         "\x1b[3g\r  \x1bH       \x1bH                    \x1bH\rx\ty\tz\tw\r\n"
         "\x1b[3g\r\x1bH        \x1bH        \x1bH        \x1bH        \x1bH        \x1bH        \x1bH       "
         " "
         "\x1bH        \x1bH        \x1bH       \r\x1b[?2004huser@host:~$ exit\r\n"
         "\x1b[?2004l\rexit\r\n"},
        {"lines that end at the last column, pending wrap",
         "\x1b[?2004huser@host:~$ printf '%080d' 0; printf 'y\\n'; printf '%080d\\r\\n' 1; printf '%079d\\xe4"
         "\\xb8\\xadz\\n' 2; printf '%080d' 3; printf '\\033[A\\033[Bq\\n'\r\n"
         "\x1b[?2004l\r00000000000000000000000000000000000000000000000000000000000000000000000000000000y\r\n"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000001\r\r\n"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000002\xe4\xb8\xadz\r\n"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000003\x1b[A\x1b[Bq\r\n"
         "\x1b[?2004huser@host:~$ exit\r\n"
         "\x1b[?2004l\rexit\r\n"},
        {"inserting and deleting characters and lines",
         "one two three four five\r\nsecond line\r\nthird line\r\nfourth line\r\n\x1b[1;5H\x1b[4@"
         "\x1b[1;12H\x1b[2P\x1b[2;1H\x1b[2L\x1b[5;3H\x1b[1M\x1b[1;30H\x1b[3X\x1b[4h\x1b[3;1Hins\x1b[4l"
         "\x1b[2;1H\xe4\xb8\xad\xe6\x96\x87\x1b[2;1H\x1b[2@\x1b[2;7H\x1b[1P\x1b[6;1H"},
        {"", QByteArray()},
    };
    // There is no bounds check: callers must stop at the entry with empty bytes rather than index
    // past it.
    return streams[index];
}

} // namespace

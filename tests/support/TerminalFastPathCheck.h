/*
 * Runs two emulators that differ only in whether the fast path is on, and gives both the same
 * reads. Each Side is its emulator's client and collects every reply and the latest title, so what
 * the emulator sends back is compared too. After each read, difference checks in a fixed order. It
 * compares cursor and mode state, both emulators' engine cursors, replies and title; then each
 * visible row with the engine's double-width and double-height marks; then the scroll-back count
 * and each scroll-back line. It reports only the first mismatch it finds. probe sends a fixed set
 * of queries and some text through feed, so their answers are compared as well.
 */
#pragma once

#include "terminal/TerminalEmulator.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include <vterm.h>

namespace kestrum::terminaltest {

// The emulator with its fast path and without it (the engine then reads every byte), given the same
// reads: anything a child or the user could tell apart afterwards is a place where the fast path went
// its own way. Used by the seeded test and by the fuzz target.
class FastPathCheck {
public:
    // Side 0 runs the fast path and side 1 is the engine-only reference. The sides live behind
    // unique_ptr, so the client address each emulator keeps does not change.
    FastPathCheck(int rows, int columns, int scrollback = 16) {
        for (int index = 0; index < 2; ++index) {
            m_sides[index] = std::make_unique<Side>(rows, columns, scrollback);
            m_sides[index]->emulator.setFastPath(index == 0);
        }
    }

    // Feeds one read to both; the first difference after it, or an empty string.
    std::string feed(QByteArrayView read) {
        // Both sides receive the read before any comparison, so the order they are fed in does not
        // matter.
        for (const auto& side : m_sides)
            side->emulator.feed(read);
        return difference();
    }

    // Resizing reports nothing; a difference only shows up at the next feed or probe.
    void resize(int rows, int columns) {
        for (const auto& side : m_sides)
            side->emulator.resize(rows, columns);
    }

    // What a child can ask of the modes, the pen and the cursor, and text printed after, given to both.
    std::string probe() {
        // Each entry is its own read and is compared at once, so the first query whose answer or
        // effect differs is named. The first entry appears again later, so its answer is checked
        // again after the others. The two adjacent literals join into one read; the split keeps
        // the hex escape from absorbing the letter that follows it.
        static const char* const Questions[] = {
            "\x1b[6n",
            "\x1bP$qm\x1b\\",
            "\x1bP$qr\x1b\\",
            "\x1bP$q\"q\x1b\\",
            "\x1bP$q q\x1b\\",
            "\x1b[?1$p",
            "\x1b[?5$p",
            "\x1b[?6$p",
            "\x1b[?7$p",
            "\x1b[?25$p",
            "\x1b[?69$p",
            "\x1b[?1000$p",
            "\x1b[?1002$p",
            "\x1b[?1003$p",
            "\x1b[?1004$p",
            "\x1b[?1006$p",
            "\x1b[?1049$p",
            "\x1b[?2004$p",
            "\x1b[6n",
            "ab\xe4\xb8\xad"
            "e\xcc\x81z",
            "\x1b[6n",
        };
        for (const char* question : Questions) {
            // Returns at the first question that causes a difference, printed through
            // printableBytes; later questions are not fed.
            if (std::string found = feed(question); !found.empty())
                return std::string("after the question ") + printableBytes(question) + ": " + found;
        }
        return {};
    }

    const TerminalEmulator& fast() const { return m_sides[0]->emulator; }

    // Spells the escape byte as ESC, other control and non-ASCII bytes as two hex digits, and
    // keeps printable ASCII. For example, 0xe4 gives 0xe4 >> 4 = 14, which is "e", and 0xe4 & 15 =
    // 4, so the output is \xe4; 0x7f becomes \x7f.
    static std::string printableBytes(QByteArrayView bytes) {
        std::string text;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0x1b) {
                text += "ESC";
            } else if (byte < 0x20 || byte >= 0x7f) {
                static const char Hex[] = "0123456789abcdef";
                text += "\\x";
                text += Hex[byte >> 4];
                text += Hex[byte & 15];
            } else {
                text += c;
            }
        }
        return text;
    }

private:
    // Only the concatenation of the replies is kept. Two sides that sent the same bytes in
    // different pieces therefore compare equal.
    struct Side : TerminalEmulator::Client {
        TerminalEmulator emulator;
        QByteArray replies;
        QString title;
        Side(int rows, int columns, int scrollback) : emulator(rows, columns, scrollback) {
            emulator.setClient(this);
        }
        void emulatorReply(QByteArrayView bytes) override { replies.append(bytes); }
        void emulatorTitleChanged(const QString& text) override { title = text; }
    };

    // A cell as it looks and acts: its text (a cluster by its characters), attributes and role, colours,
    // protection and the target of its link (ids may be numbered apart).
    static std::string cellText(const TerminalEmulator& emulator, const TerminalLine& line,
                                const TerminalCell& cell) {
        std::u32string characters;
        if (cell.has(TerminalCell::Cluster))
            characters = std::u32string(emulator.grid().cluster(cell.character()));
        else if (!cell.isEmpty())
            characters.push_back(char32_t(cell.character()));
        std::string text = QString::fromStdU32String(characters).toStdString();
        // Masking the character bits out of content leaves only the flags. Link bits are dropped
        // from both colours because link ids may be numbered differently; the link is shown by its
        // target instead.
        text += '/' + std::to_string(cell.content & ~uint32_t(TerminalCell::CharacterMask)) + '/' +
                std::to_string(cell.foreground.withoutLink().value) + '/' +
                std::to_string(cell.background.withoutLink().value) + (cell.isProtected() ? "/p" : "") + '/' +
                emulator.linkTarget(line, cell.link()).toStdString();
        return text;
    }

    static std::string lineText(const TerminalEmulator& emulator, const TerminalLine& line) {
        std::string text = "[" + std::to_string(line.lineInfo) + "]";
        for (const TerminalCell& cell : line.cells)
            text += ' ' + cellText(emulator, line, cell);
        return text;
    }

    // Shows the emulator's cursor next to the engine's own cursor, so a disagreement within one
    // side can be seen.
    static std::string state(const Side& side) {
        const TerminalEmulator& emulator = side.emulator;
        VTermPos engine;
        vterm_state_get_cursorpos(vterm_obtain_state(emulator.vterm()), &engine);
        return "cursor " + std::to_string(emulator.cursorRow()) + ',' +
               std::to_string(emulator.cursorColumn()) + " engine " + std::to_string(engine.row) + ',' +
               std::to_string(engine.col) + (emulator.isCursorVisible() ? " visible" : " hidden") +
               (emulator.isCursorBlinking() ? " blinking" : " steady") +
               " shape=" + std::to_string(int(emulator.cursorShape())) +
               (emulator.isReverseVideo() ? " reverse" : "") +
               " mouse=" + std::to_string(int(emulator.mouseMode())) +
               (emulator.isSynchronizedOutput() ? " synchronized" : "") +
               (emulator.isApplicationKeypad() ? " keypad" : "") +
               (emulator.grid().isAlternateScreen() ? " alternate" : "") +
               " title=" + side.title.toStdString() + " answers=" + printableBytes(side.replies);
    }

    // single is storage owned by the caller. For a plain character the returned view points into
    // it, so it must outlive the view. A cluster comes from the grid, and an empty cell gives an
    // empty view.
    static std::u32string_view characters(const TerminalEmulator& emulator, const TerminalCell& cell,
                                           char32_t& single) {
        if (cell.has(TerminalCell::Cluster))
            return emulator.grid().cluster(cell.character());
        single = char32_t(cell.character());
        return cell.isEmpty() ? std::u32string_view() : std::u32string_view(&single, 1);
    }

    // What cellText spells out, compared part by part: this runs after every read.
    static bool sameCell(const TerminalEmulator& a, const TerminalLine& x, const TerminalCell& c,
                         const TerminalEmulator& b, const TerminalLine& y, const TerminalCell& d) {
        // Compares the cheap fields first. Characters are compared by content, so one cluster
        // stored under different ids still matches. Links are compared by target, each resolved
        // through its own emulator's grid.
        constexpr uint32_t notCharacter = ~uint32_t(TerminalCell::CharacterMask);
        if ((c.content & notCharacter) != (d.content & notCharacter) ||
            c.foreground.withoutLink().value != d.foreground.withoutLink().value ||
            c.background.withoutLink().value != d.background.withoutLink().value ||
            c.isProtected() != d.isProtected())
            return false;
        char32_t one;
        char32_t other;
        if (characters(a, c, one) != characters(b, d, other))
            return false;
        return a.grid().linkTarget(a.grid().linkTargetOf(x, c.link())) ==
               b.grid().linkTarget(b.grid().linkTargetOf(y, d.link()));
    }

    // Whether two lines look and act the same, without spelling them out.
    static bool sameLine(const TerminalEmulator& a, const TerminalLine& x, const TerminalEmulator& b,
                         const TerminalLine& y) {
        if (x.lineInfo != y.lineInfo || x.cells.size() != y.cells.size())
            return false;
        for (size_t column = 0; column < x.cells.size(); ++column) {
            const TerminalCell& c = x.cells[column];
            const TerminalCell& d = y.cells[column];
            // Equal cells are skipped only when they hold no cluster or link. Those fields are ids
            // that can differ between the sides while meaning the same thing, so even equal ids
            // are resolved.
            if (c == d && !c.has(TerminalCell::Cluster) && c.link() == 0)
                continue;
            if (!sameCell(a, x, c, b, y, d))
                return false;
        }
        return true;
    }

    std::string difference() const {
        const TerminalEmulator& fast = m_sides[0]->emulator;
        const TerminalEmulator& engine = m_sides[1]->emulator;
        // Each side's engine cursor is read as well as the emulator's, so the fast path must also
        // keep the engine's cursor in step.
        VTermPos x;
        VTermPos y;
        vterm_state_get_cursorpos(vterm_obtain_state(fast.vterm()), &x);
        vterm_state_get_cursorpos(vterm_obtain_state(engine.vterm()), &y);
        const bool same =
            fast.cursorRow() == engine.cursorRow() && fast.cursorColumn() == engine.cursorColumn() &&
            x.row == y.row && x.col == y.col && fast.isCursorVisible() == engine.isCursorVisible() &&
            fast.isCursorBlinking() == engine.isCursorBlinking() &&
            fast.cursorShape() == engine.cursorShape() && fast.isReverseVideo() == engine.isReverseVideo() &&
            fast.mouseMode() == engine.mouseMode() &&
            fast.isSynchronizedOutput() == engine.isSynchronizedOutput() &&
            fast.isApplicationKeypad() == engine.isApplicationKeypad() &&
            fast.grid().isAlternateScreen() == engine.grid().isAlternateScreen() &&
            m_sides[0]->title == m_sides[1]->title && m_sides[0]->replies == m_sides[1]->replies;
        if (!same)
            return "fast path: " + state(*m_sides[0]) + "\nengine:    " + state(*m_sides[1]);
        const VTermState* fastState = vterm_obtain_state(fast.vterm());
        const VTermState* engineState = vterm_obtain_state(engine.vterm());
        // Rows are counted from the fast side; both sides are built and resized with the same
        // sizes.
        for (int row = 0; row < fast.rows(); ++row) {
            if (!sameLine(fast, fast.grid().line(row), engine, engine.grid().line(row)))
                return "row " + std::to_string(row) +
                       "\nfast path: " + lineText(fast, fast.grid().line(row)) +
                       "\nengine:    " + lineText(engine, engine.grid().line(row));
            // The engine keeps its double-width and double-height marks per row apart from the
            // grid, so they are compared on their own.
            const VTermLineInfo* x = vterm_state_get_lineinfo(fastState, row);
            const VTermLineInfo* y = vterm_state_get_lineinfo(engineState, row);
            if (x->doublewidth != y->doublewidth || x->doubleheight != y->doubleheight)
                return "the engine's marks of row " + std::to_string(row);
        }
        const TerminalGrid& a = fast.grid();
        const TerminalGrid& b = engine.grid();
        // The counts are compared first, so the loop below can use one range for both sides.
        if (a.scrollbackCount() != b.scrollbackCount())
            return "scroll-back of " + std::to_string(a.scrollbackCount()) + " lines against " +
                   std::to_string(b.scrollbackCount());
        // These two buffers are declared once and handed to scrollbackLine for each index.
        TerminalLine fastLine;
        TerminalLine engineLine;
        for (int index = 0; index < a.scrollbackCount(); ++index) {
            a.scrollbackLine(index, fastLine);
            b.scrollbackLine(index, engineLine);
            if (!sameLine(fast, fastLine, engine, engineLine))
                return "scroll-back line " + std::to_string(index) +
                       "\nfast path: " + lineText(fast, fastLine) + "\nengine:    " + lineText(engine, engineLine);
        }
        return {};
    }

    // Index 0 is the fast path and index 1 the engine only; difference, state and fast rely on
    // this order.
    std::unique_ptr<Side> m_sides[2];
};

} // namespace kestrum::terminaltest

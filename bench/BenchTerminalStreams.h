/*
 * Both streams are built the same way: a fixed-seed std::mt19937 draws a word count per line and
 * then each word from Words, appending until the buffer reaches the asked size. Because the seeds
 * are constant, every call with the same size returns the same bytes, so runs can be compared. The
 * result may pass `size` by up to one whole line, since the length is checked only between lines.
 */
#pragma once

// The output streams the terminal benchmarks feed: source-like words on plain lines, and the same with
// SGR colours (16, 256 and 24-bit) before most words.

#include <QByteArray>
#include <QString>

#include <iterator>
#include <random>

namespace benchstreams {

// Both generators draw from this table with random() % std::size(Words), so adding or removing an
// entry changes every stream produced.
inline const char* const Words[] = {"const",
                                    "auto",
                                    "return",
                                    "terminal",
                                    "feed",
                                    "chunk",
                                    "value",
                                    "QString",
                                    "std::vector",
                                    "if",
                                    "else",
                                    "for",
                                    "int",
                                    "while",
                                    "error:",
                                    "warning:",
                                    "src/terminal/TerminalView.cpp",
                                    "=",
                                    "{",
                                    "}",
                                    "(",
                                    ")",
                                    "->",
                                    "::",
                                    "0x1f",
                                    "42",
                                    "nullptr",
                                    "true",
                                    "false"};

inline QByteArray plainLines(qsizetype size) {
    std::mt19937 random(7);
    QByteArray out;
    while (out.size() < size) {
        // 4 + random() % 18 gives 4 to 21 words per line.
        const int words = 4 + int(random() % 18);
        for (int word = 0; word < words; ++word) {
            out += Words[random() % std::size(Words)];
            out += ' ';
        }
        out += "\r\n";
    }
    return out;
}

// Seeded with 11 rather than 7, so its word sequence differs from plainLines even before the
// escapes are added.
inline QByteArray colouredLines(qsizetype size) {
    std::mt19937 random(11);
    QByteArray out;
    while (out.size() < size) {
        const int words = 4 + int(random() % 18);
        for (int word = 0; word < words; ++word) {
            // Each word is preceded by one escape: a basic foreground from 31 to 37, a bold
            // 256-colour index from 0 to 255, a 24-bit colour with blue fixed at 200, or a reset,
            // each about a quarter of the time.
            switch (random() % 4) {
            case 0:
                out += "\x1b[" + QByteArray::number(31 + int(random() % 7)) + 'm';
                break;
            case 1:
                out += "\x1b[1;38;5;" + QByteArray::number(int(random() % 256)) + 'm';
                break;
            case 2:
                out += "\x1b[38;2;" + QByteArray::number(int(random() % 256)) + ';' +
                       QByteArray::number(int(random() % 256)) + ";200m";
                break;
            default:
                out += "\x1b[0m";
                break;
            }
            out += Words[random() % std::size(Words)];
            out += ' ';
        }
        // The closing reset keeps a colour from carrying over into the next line.
        out += "\x1b[0m\r\n";
    }
    return out;
}

} // namespace benchstreams

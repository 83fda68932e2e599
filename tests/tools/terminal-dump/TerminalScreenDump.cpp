// kestrum-terminal-dump: feeds byte streams to a real TerminalView and prints what its screen shows, for
// comparing the emulator with another terminal (scripts/xterm-differential). Built with the tests,
// never installed.
//
// One request per line on standard input, one JSON object per line on standard output:
//
//   COLUMNS ROWS READS FAST HEX-STREAM [HEX-PROBE]       ("-" for no bytes)
//
// READS is the size of each read handed to the view: 0 for the whole stream at once, N for N bytes,
// rN for sizes of 1 to N bytes drawn from a generator seeded with the stream's length. FAST is 1 for the
// fast text path, 0 for the engine alone. After the stream the probe (default "X") is fed in one read and
// the screen is taken again, so that a wrap left pending shows.
//
// Each screen is given as a printer would have it: "rows", each up to its last written cell (empty cells
// before it as spaces, a wide character's second half as U+FFFF), "wrapped", whether each row ran on
// into the next, and "text", the rows joined by line ends except where a row wrapped. Cursors are
// zero-based.
#include "support/TerminalTestSupport.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

using namespace kestrum;

namespace {

constexpr char32_t WideTail = 0xffff;

std::u32string cellText(const TerminalEmulator& terminal, const TerminalCell& cell) {
    if (cell.has(TerminalCell::WideTail))
        return std::u32string(1, WideTail);
    if (cell.isEmpty())
        return U" ";
    if (cell.has(TerminalCell::Cluster))
        return std::u32string(terminal.grid().cluster(cell.character()));
    return std::u32string(1, char32_t(cell.character()));
}

QJsonObject screen(const TerminalEmulator& terminal) {
    QJsonArray rows;
    QJsonArray wrapped;
    std::u32string printed;
    for (int row = 0; row < terminal.rows(); ++row) {
        const TerminalLine& line = terminal.grid().line(row);
        std::u32string text;
        size_t written = 0; // up to the last cell that is not empty
        for (const TerminalCell& cell : line.cells) {
            text += cellText(terminal, cell);
            if (!cell.isEmpty() || cell.has(TerminalCell::WideTail))
                written = text.size();
        }
        text.resize(written);
        rows.append(QString::fromStdU32String(text));
        wrapped.append(line.isWrapped());
        printed += text;
        if (row + 1 < terminal.rows() && !line.isWrapped())
            printed += U'\n';
    }
    QJsonObject object;
    object[QStringLiteral("text")] = QString::fromStdU32String(printed);
    object[QStringLiteral("rows")] = rows;
    object[QStringLiteral("wrapped")] = wrapped;
    object[QStringLiteral("cursor")] = QJsonArray{terminal.cursorRow(), terminal.cursorColumn()};
    const char* broken = terminal.brokenInvariant();
    if (broken != nullptr)
        object[QStringLiteral("invariant")] = QString::fromUtf8(broken);
    return object;
}

void feedInReads(TerminalView& view, const QByteArray& bytes, const std::string& reads) {
    if (reads.empty() || reads == "0") {
        view.feed(bytes);
        return;
    }
    const bool random = reads[0] == 'r';
    const int size = std::max(1, std::stoi(random ? reads.substr(1) : reads));
    std::minstd_rand generator(uint32_t(bytes.size()) + 1);
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const qsizetype length = random ? qsizetype(generator() % uint32_t(size)) + 1 : size;
        view.feed(QByteArrayView(bytes).sliced(offset, std::min(length, bytes.size() - offset)));
        offset += length;
    }
}

QJsonObject dump(int columns, int rows, const std::string& reads, bool fast, const QByteArray& stream,
                 const QByteArray& probe) {
    TerminalView view;
    view.terminal().setFastPath(fast);
    view.show();
    terminaltest::resizeToGrid(view, columns, rows);
    QJsonObject result;
    if (view.terminal().columns() != columns || view.terminal().rows() != rows) {
        result[QStringLiteral("error")] = QStringLiteral("the view took %1x%2 cells")
                                              .arg(view.terminal().columns())
                                              .arg(view.terminal().rows());
        return result;
    }
    feedInReads(view, stream, reads);
    result[QStringLiteral("before")] = screen(view.terminal());
    view.feed(probe);
    result[QStringLiteral("after")] = screen(view.terminal());
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string request;
    while (std::getline(std::cin, request)) {
        std::istringstream words(request);
        int columns = 0;
        int rows = 0;
        std::string reads;
        int fast = 1;
        std::string stream;
        std::string probe = "58"; // X
        QJsonObject result;
        if (!(words >> columns >> rows >> reads >> fast >> stream) || columns < 2 || rows < 1) {
            result[QStringLiteral("error")] = QStringLiteral("cannot read the request");
        } else {
            words >> probe;
            const auto bytes = [](const std::string& hex) {
                return hex == "-" ? QByteArray() : QByteArray::fromHex(QByteArray::fromStdString(hex));
            };
            result = dump(columns, rows, reads, fast != 0, bytes(stream), bytes(probe));
        }
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return 0;
}

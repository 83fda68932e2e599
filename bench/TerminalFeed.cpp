// Output throughput of the terminal: 64 MiB through libvterm's screen layer (the naive reference),
// libvterm's state layer alone (the parsing floor) and TerminalView::feed (our path, damage included),
// for plain lines, SGR-coloured lines and an agent-like stream of full-screen redraws; then hyperlinked
// lines, and plain lines under left and right margins.
#include "BenchTerminalStreams.h"
#include "terminal/TerminalView.h"
#include "views/window/ApplicationWide.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <random>

#include <vterm.h>

using namespace kestrum;
using benchstreams::colouredLines;
using benchstreams::plainLines;

namespace {

constexpr qsizetype TotalBytes = 64 * 1024 * 1024;
constexpr qsizetype ChunkSize = 131072; // one pseudo-terminal read at most

// What a coding agent sends on every redraw: clear screen and history, home, then the whole
// conversation (about 90 KB), with cursor moves for its input box, inside a synchronized update.
QByteArray agentStream(qsizetype size) {
    const QByteArray body = colouredLines(90 * 1024);
    QByteArray out;
    while (out.size() < size) {
        out += "\x1b[?2026h\x1b[2J\x1b[3J\x1b[H";
        out += body;
        out += "\x1b[3A\x1b[2K\x1b[38;5;244m> \x1b[0mtype here\x1b[2B\x1b[1G\x1b[2K\x1b[2mstatus line\x1b[0m";
        out += "\x1b[?2026l";
    }
    return out;
}

// Lines like those of `ls --hyperlink`: each name an OSC 8 link to its file, with `targets` distinct
// targets in turn (0: every line its own). The same bytes whatever the count.
QByteArray linkedLines(qsizetype size, int targets) {
    QByteArray out;
    for (int line = 0; out.size() < size; ++line) {
        const QByteArray number =
            QByteArray::number(targets > 0 ? line % targets : line).rightJustified(8, '0');
        out += "\x1b]8;;file://host/home/user/project/src/file-" + number + ".cpp\x1b\\file-" + number +
               ".cpp\x1b]8;;\x1b\\  4096 bytes  modified today\r\n";
    }
    return out;
}

// MiB/s; the longest single read, in milliseconds, when asked.
double feedAll(const QByteArray& pattern, const std::function<void(const char*, qsizetype)>& write,
               double* longestMs = nullptr) {
    QElapsedTimer timer;
    timer.start();
    qsizetype done = 0;
    QElapsedTimer read;
    while (done < TotalBytes) {
        for (qsizetype offset = 0; offset < pattern.size() && done < TotalBytes; offset += ChunkSize) {
            const qsizetype length = std::min(ChunkSize, pattern.size() - offset);
            read.start();
            write(pattern.constData() + offset, length);
            if (longestMs)
                *longestMs = std::max(*longestMs, double(read.nsecsElapsed()) / 1e6);
            done += length;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return double(done) / (1024.0 * 1024.0) / seconds;
}

int ignorePush(int, const VTermScreenCell*, void*) {
    return 1;
}

int ignoreDamage(VTermRect, void*) {
    return 1;
}

double screenLayer(const QByteArray& pattern, int columns, int rows) {
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks callbacks{};
    callbacks.damage = ignoreDamage;
    callbacks.sb_pushline = ignorePush;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    const double rate = feedAll(
        pattern, [vt](const char* data, qsizetype length) { vterm_input_write(vt, data, size_t(length)); });
    vterm_free(vt);
    return rate;
}

double stateLayer(const QByteArray& pattern, int columns, int rows) {
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    vterm_state_reset(vterm_obtain_state(vt), 1);
    const double rate = feedAll(
        pattern, [vt](const char* data, qsizetype length) { vterm_input_write(vt, data, size_t(length)); });
    vterm_free(vt);
    return rate;
}

double viewPath(const QByteArray& pattern, int columns, int rows, double* longestMs = nullptr) {
    TerminalView view;
    view.resize(columns * view.cellWidth() + 40, rows * view.cellHeight() + 40);
    view.show();
    QApplication::processEvents();
    const QSize viewport = view.viewport()->size();
    view.resize(view.width() + columns * view.cellWidth() - viewport.width(),
                view.height() + rows * view.cellHeight() - viewport.height());
    QApplication::processEvents();
    if (view.terminal().columns() != columns || view.terminal().rows() != rows)
        std::fprintf(stderr, "view is %dx%d, not %dx%d\n", view.terminal().columns(), view.terminal().rows(),
                     columns, rows);
    return feedAll(
        pattern, [&view](const char* data, qsizetype length) { view.feed(QByteArrayView(data, length)); },
        longestMs);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the application does at start-up, so that the figures include what it installs.
    kestrum::installApplicationWide();

    struct Stream {
        const char* name;
        QByteArray bytes;
    };
    const Stream streams[] = {
        {"plain lines", plainLines(4 * 1024 * 1024)},
        {"SGR-coloured lines", colouredLines(4 * 1024 * 1024)},
        {"agent redraws", agentStream(4 * 1024 * 1024)},
    };
    const QSize sizes[] = {{80, 24}, {200, 50}, {300, 80}};

    std::printf("Terminal feed: 64 MiB per run, in reads of %lld bytes; MiB/s\n",
                static_cast<long long>(ChunkSize));
    std::printf("%-20s %-8s %12s %12s %12s %10s %10s\n", "stream", "size", "screen-layer", "state-layer",
                "TerminalView", "vs screen", "of state");
    // Optional filters: a stream name prefix and a size ("200x50"), to profile one case.
    const QByteArray onlyStream = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray onlySize = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (const Stream& stream : streams) {
        if (!QByteArray(stream.name).startsWith(onlyStream))
            continue;
        for (const QSize& size : sizes) {
            const QByteArray label =
                QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
            if (!onlySize.isEmpty() && label != onlySize)
                continue;
            const bool viewOnly = argc > 3 && QByteArray(argv[3]) == "view";
            const double screen = viewOnly ? 1.0 : screenLayer(stream.bytes, size.width(), size.height());
            const double state = viewOnly ? 1.0 : stateLayer(stream.bytes, size.width(), size.height());
            const double ours = viewPath(stream.bytes, size.width(), size.height());
            std::printf("%-20s %-8s %12.1f %12.1f %12.1f %9.1fx %9.0f%%\n", stream.name, label.constData(),
                        screen, state, ours, ours / screen, 100.0 * ours / state);
            std::fflush(stdout);
        }
    }
    // Hyperlinked lines: every line its own target against 100 targets in turn, the same bytes.
    if (onlyStream.isEmpty() || QByteArray("links").startsWith(onlyStream)) {
        std::printf("\nHyperlinked lines at 200x50 (the same bytes): MiB/s; longest read of %lld bytes, ms\n",
                    static_cast<long long>(ChunkSize));
        double rates[2] = {0, 0};
        const int counts[2] = {100, 0};
        for (int index = 0; index < 2; ++index) {
            double longest = 0;
            rates[index] = viewPath(linkedLines(4 * 1024 * 1024, counts[index]), 200, 50, &longest);
            std::printf("%-20s %12.1f %10.1f\n", index == 0 ? "100 targets" : "distinct targets",
                        rates[index], longest);
        }
        std::printf("distinct targets take %.2fx the time of 100 targets\n", rates[0] / rates[1]);
    }
    // Plain lines under left and right margins (DECLRMM): as wide as the screen, and narrower (columns 11
    // to 70), where every line wraps or returns at the margins.
    if (onlyStream.isEmpty() || QByteArray("margins").startsWith(onlyStream)) {
        std::printf("\nPlain lines under left and right margins at 80x24: MiB/s\n");
        const QByteArray lines = plainLines(4 * 1024 * 1024);
        const char* which = argc > 2 ? argv[2] : "";
        double full = 0;
        double narrow = 0;
        if (QByteArray("full").startsWith(which)) {
            full = viewPath("\x1b[?69h" + lines, 80, 24);
            std::printf("%-20s %12.1f\n", "full width", full);
        }
        if (QByteArray("narrow").startsWith(which)) {
            narrow = viewPath("\x1b[?69h\x1b[11;70s" + lines, 80, 24);
            std::printf("%-20s %12.1f\n", "columns 11-70", narrow);
        }
        if (full > 0 && narrow > 0)
            std::printf("narrow margins run at %.2fx the rate of full-width ones\n", narrow / full);
    }
    std::printf("Targets at 200x50, plain and coloured lines: TerminalView >= 50 MiB/s, >= 4x screen-layer, "
                ">= 60%% of state-layer; distinct link targets within 1.5x the time of 100; at 80x24, text "
                "under narrow margins >= 0.5x the rate under full-width ones.\n");
    return 0;
}

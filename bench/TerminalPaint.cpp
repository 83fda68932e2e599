// Time to paint a full 200 x 50 screen of coloured text, offscreen, into an image like the
// window's backing store. Target: under 4 ms.
#include "terminal/TerminalView.h"
#include "views/window/ApplicationWide.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace kestrum;

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the benchmark runs without a display, but keeps any
    // platform already set in the environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the application does at start-up, so that the figures include what it installs.
    kestrum::installApplicationWide();

    constexpr int Columns = 200;
    constexpr int Rows = 50;
    TerminalView view;
    view.show();
    QApplication::processEvents();
    // Sizes the window so its viewport holds exactly 200 x 50 cells: the frame (window minus
    // viewport) is added to the cell area, e.g. width 1210, viewport 1200 and 8 px cells give 1210
    // + 1600 - 1200 = 1610. Each attempt processes events before measuring again, so it corrects
    // whatever the previous resize produced.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QSize viewport = view.viewport()->size();
        view.resize(view.width() + Columns * view.cellWidth() - viewport.width(),
                    view.height() + Rows * view.cellHeight() - viewport.height());
        QApplication::processEvents();
    }

    // Coloured source-like text on every row: words in 16, 256 and 24-bit colours, some bold and
    // some on coloured backgrounds.
    const char* const words[] = {
        "const", "auto", "return", "terminal", "feed", "QString", "if",   "else",
        "=",     "{",    "}",      "->",       "42",   "nullptr", "true", "src/terminal/TerminalView.cpp"};
    // A fixed seed makes the generated screen the same on every run, so timings stay comparable.
    std::mt19937 random(3);
    // CSI H homes the cursor, and each row then moves to its own 1-based row and column 1 with CSI
    // row;1H.
    QByteArray screen = "\x1b[H";
    for (int row = 0; row < Rows; ++row) {
        screen += "\x1b[" + QByteArray::number(row + 1) + ";1H";
        int column = 0;
        while (true) {
            const QByteArray word = words[random() % std::size(words)];
            // A word counts with its trailing space, and the row ends at the first word that does
            // not fit, so most rows stop a little short of 200 columns.
            if (column + word.size() + 1 > Columns)
                break;
            // Choices 0 to 3 are SGR sequences: basic foreground 31 to 37, bold with a 256-colour
            // foreground, a 24-bit foreground with green fixed at 180, and black on a 256-colour
            // background. Choice 4 resets all attributes.
            switch (random() % 5) {
            case 0:
                screen += "\x1b[" + QByteArray::number(31 + int(random() % 7)) + 'm';
                break;
            case 1:
                screen += "\x1b[1;38;5;" + QByteArray::number(int(random() % 256)) + 'm';
                break;
            case 2:
                screen += "\x1b[38;2;" + QByteArray::number(int(random() % 256)) + ";180;" +
                          QByteArray::number(int(random() % 256)) + 'm';
                break;
            case 3:
                screen += "\x1b[30;48;5;" + QByteArray::number(int(random() % 256)) + 'm';
                break;
            default:
                screen += "\x1b[0m";
                break;
            }
            screen += word + ' ';
            column += int(word.size()) + 1;
        }
        // Each row ends with attributes reset.
        screen += "\x1b[0m";
    }
    view.feed(screen);

    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const QRect area = image.rect();
    // A new QPainter is made for every paint, so beginning and ending painting on the image is
    // part of each timing.
    auto paintOnce = [&] {
        QPainter painter(&image);
        view.paintContents(painter, area);
    };
    // Five untimed paints keep the first paints' one-time costs out of the figures.
    for (int warm = 0; warm < 5; ++warm)
        paintOnce();
    std::vector<double> times;
    for (int run = 0; run < 100; ++run) {
        QElapsedTimer timer;
        timer.start();
        paintOnce();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // With 100 sorted samples, index 0 is the best, 50 the median and 90 the 90th percentile.
    std::sort(times.begin(), times.end());
    // The terminal's own column and row counts are printed, so a resize that missed 200 x 50 shows
    // in the output.
    std::printf("Full %dx%d screen of coloured text (%dx%d px), 100 paints: median %.2f ms, best %.2f ms, "
                "90th percentile %.2f ms (target under 4 ms)\n",
                view.terminal().columns(), view.terminal().rows(), area.width(), area.height(), times[50],
                times[0], times[90]);
    return 0;
}

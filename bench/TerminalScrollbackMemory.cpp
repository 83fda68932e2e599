// Memory of a view holding a full scroll-back (10,000 lines) of 200-column text. Target: under 40 MB.
#include "terminal/TerminalView.h"
#include "views/window/ApplicationWide.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <random>

using namespace kestrum;

namespace {

// Resident memory of this process, in bytes.
long long residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the application does at start-up, so that the figures include what it installs.
    kestrum::installApplicationWide();

    constexpr int Columns = 200;
    constexpr int Rows = 50;
    auto* view = new TerminalView;
    view->show();
    QApplication::processEvents();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QSize viewport = view->viewport()->size();
        view->resize(view->width() + Columns * view->cellWidth() - viewport.width(),
                     view->height() + Rows * view->cellHeight() - viewport.height());
        QApplication::processEvents();
    }
    const long long before = residentBytes();

    // Every line filled to the last column, some of it coloured.
    std::mt19937 random(5);
    const TerminalGrid& grid = view->terminal().grid();
    const int lines = grid.scrollbackLimit() + Rows;
    for (int line = 0; line < lines; ++line) {
        QByteArray text;
        int column = 0;
        while (column < Columns) {
            if (random() % 6 == 0)
                text += "\x1b[" + QByteArray::number(31 + int(random() % 7)) + 'm';
            else if (random() % 6 == 0)
                text += "\x1b[0m";
            const char letter = char('a' + random() % 26);
            text += letter;
            ++column;
        }
        text += "\x1b[0m\r\n";
        view->feed(text);
    }
    QApplication::processEvents();
    const long long after = residentBytes();

    std::printf(
        "Scroll-back of %d lines of %d columns (%dx%d view): grid holds %.1f MB, process grew by %.1f MB "
        "(target under 40 MB)\n",
        grid.scrollbackCount(), Columns, view->terminal().columns(), view->terminal().rows(),
        double(grid.memoryUsage()) / 1e6, double(after - before) / 1e6);
    delete view;
    return 0;
}

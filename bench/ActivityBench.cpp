// The Activity tab over a session with 10 hook events and one with 1,000 (990 of 64 KiB of JSON, the
// newest 10 of 1 MiB). For each it prints the tab shown (first sync and paint of a 420 x 900
// picture) and one new event arriving while shown, at the top and scrolled down; then expanding a 1 MiB row
// to its first paint, beside a word-wrapped QLabel and a wrapping QPlainTextEdit given the same text at the
// same width, and the memory the view adds beside the events.
#include "BenchFigures.h"
#include "views/window/ApplicationWide.h"

#include "state/SessionRuntime.h"
#include "state/WorkspaceRuntime.h"
#include "views/inspector/activity/ActivityEventStyle.h"
#include "views/inspector/activity/ActivityListView.h"
#include "views/inspector/activity/ActivityView.h"
#include "views/inspector/activity/HookEventListModel.h"
#include "views/kit/KestrumFonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kestrum;
using namespace kestrum::benchfigures;

namespace {

constexpr QSize viewSize(420, 900);
constexpr int rounds = 9;
constexpr qsizetype smallPayload = 64 * 1024;
constexpr qsizetype largePayload = 1024 * 1024;

// One line of JSON of about `size` characters: a tool call whose command is a long run of words.
QString payload(qsizetype size, int seed) {
    QString json = QStringLiteral("{\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\",\"tool_input\":"
                                  "{\"command\":\"");
    json.reserve(size + 64);
    int word = seed;
    while (json.size() < size) {
        json += QStringLiteral("echo value_%1 >> output.txt; ").arg(word);
        ++word;
    }
    json += QStringLiteral("\"}}");
    return json;
}

HookEvent event(int number, const QString& rawJson) {
    HookEvent made;
    made.id = QUuid::createUuid();
    made.name = number % 3 == 0 ? QStringLiteral("notification") : QStringLiteral("pre-tool-use");
    made.timestamp = QDateTime::currentDateTimeUtc();
    made.toolName = QStringLiteral("Bash");
    made.rawJson = rawJson;
    return made;
}

std::unique_ptr<SessionRuntime> makeSession(const std::shared_ptr<WorkspaceRuntime>& workspace) {
    SessionRecord record;
    record.id = QUuid::createUuid();
    record.workspaceId = workspace->id();
    record.kind = SessionKind::claudeCode;
    record.createdAt = QDateTime::currentDateTimeUtc();
    return std::make_unique<SessionRuntime>(record, workspace, std::nullopt, true);
}

struct Figures {
    double show = 0;
    double insert = 0;
};

Figures bench(const char* name, SessionRuntime& session, const QString& arriving) {
    std::printf("\n%s\n", name);
    Figures figures;
    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);

    std::vector<double> shows;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        ActivityView view(session);
        view.resize(viewSize);
        view.show();
        view.sync();
        view.render(&image);
        shows.push_back(milliseconds(timer));
    }
    figures.show = median(shows);
    std::printf("shown (sync and first paint): %.2f ms median\n", figures.show);

    ActivityView view(session);
    view.resize(viewSize);
    view.show();
    view.sync();
    view.render(&image);
    // What a showing paints is the rows in sight: a page of them, or fewer where there are fewer events.
    const ActivityListView& shown = *view.list();
    std::printf("rows in sight: %d\n",
                std::min(view.model().rowCount(),
                         (shown.viewport()->height() + ActivityRowPainter::headerHeight() - 1) /
                             ActivityRowPainter::headerHeight()));
    // An older row expanded, as a user reading it would have it, while events keep arriving.
    view.setExpanded(1, true);
    view.render(&image);
    // Each round: one more event, then the sync and repaint it costs.
    const auto timeArrivals = [&] {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            session.recordEvent(event(round, arriving));
            QElapsedTimer timer;
            timer.start();
            view.sync();
            view.render(&image);
            times.push_back(milliseconds(timer));
        }
        return times;
    };
    figures.insert = median(timeArrivals());
    std::printf("a new event while shown (sync and repaint): %.2f ms median (target: 2 ms or less) %s\n",
                figures.insert, verdict(figures.insert <= 2));

    // A reader scrolled down: what is in sight stays put as events arrive above it.
    ActivityListView& list = *view.list();
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
    view.render(&image);
    const QModelIndex top = list.indexAt(QPoint(10, 10));
    const QUuid topEvent = view.model().event(top.row()).id;
    const int topY = list.visualRect(top).top();
    const std::vector<double> scrolledInserts = timeArrivals();
    const QModelIndex after = list.indexAt(QPoint(10, 10));
    const bool stayed =
        view.model().event(after.row()).id == topEvent && list.visualRect(after).top() == topY;
    std::printf(
        "a new event while scrolled down: %.2f ms median (target: 2 ms or less) %s; the rows in sight "
        "stay: %s %s\n",
        median(scrolledInserts), verdict(median(scrolledInserts) <= 2), stayed ? "yes" : "no",
        verdict(stayed));
    return figures;
}

void ratio(const char* what, double small, double large) {
    const double value = std::max(small, large) / std::max(0.001, std::min(small, large));
    std::printf("%s, 1,000 / 10 events: %.2f (target: 1.5 or less) %s\n", what, value, verdict(value <= 1.5));
}

void expansion(SessionRuntime& session) {
    std::printf("\nexpanding a 1 MiB row\n");
    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);
    const size_t eventsOnly = mallinfo2().uordblks;
    ActivityView view(session);
    view.resize(viewSize);
    view.show();
    view.sync();
    view.render(&image);
    const double collapsedMegabytes = double(mallinfo2().uordblks - eventsOnly) / 1e6;

    std::vector<double> expansions;
    for (int round = 0; round < rounds; ++round) {
        view.setExpanded(0, false);
        // The collapsed row's widget goes as it would in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.render(&image);
        QElapsedTimer timer;
        timer.start();
        view.setExpanded(0, true);
        view.render(&image);
        expansions.push_back(milliseconds(timer));
    }
    const double expanded = median(expansions);
    std::printf("expansion to first paint: %.2f ms median (target: 50 ms or less) %s\n", expanded,
                verdict(expanded <= 50));
    const double viewMegabytes = double(mallinfo2().uordblks - eventsOnly) / 1e6;
    std::printf("memory the view adds beside %lld events: %.2f MB collapsed, %.2f MB with the row expanded "
                "(target: 5 MB or less) %s\n",
                static_cast<long long>(session.events().size()), collapsedMegabytes, viewMegabytes,
                verdict(viewMegabytes <= 5));

    // The same text in the widgets a literal build would use, at the body's width.
    const QString& text = session.events().first().rawJson;
    const int width =
        viewSize.width() - ActivityRowPainter::textLeft() - ActivityRowPainter::horizontalPadding;
    {
        QElapsedTimer timer;
        timer.start();
        QLabel label;
        label.setFont(KestrumFonts::monospaced(10));
        label.setTextFormat(Qt::PlainText);
        label.setWordWrap(true);
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setText(text);
        const int height = label.heightForWidth(width);
        label.resize(width, std::min(height, viewSize.height()));
        QImage picture(label.size(), QImage::Format_ARGB32_Premultiplied);
        label.render(&picture);
        std::printf("a QLabel with the same text at %d px: %.1f ms (%d px tall)\n", width,
                    milliseconds(timer), height);
    }
    {
        QElapsedTimer timer;
        timer.start();
        QPlainTextEdit edit;
        edit.setFont(KestrumFonts::monospaced(10));
        edit.setReadOnly(true);
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.setPlainText(text);
        edit.resize(width, viewSize.height());
        edit.show();
        QImage picture(edit.size(), QImage::Format_ARGB32_Premultiplied);
        edit.render(&picture);
        std::printf("a QPlainTextEdit with the same text at %d px: %.1f ms\n", width, milliseconds(timer));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the application does at start-up, so that the figures include what it installs.
    kestrum::installApplicationWide();
    benchfigures::applyWindowLook();

    auto workspace = std::make_shared<WorkspaceRuntime>(
        WorkspaceRecord{QUuid::createUuid(), QUuid::createUuid(), WorkspaceKind::mainCheckout(),
                        QUrl::fromLocalFile(QStringLiteral("/tmp"))});
    const QString large = payload(largePayload, 0);
    const QString small = payload(smallPayload, 1);

    std::printf("recording events...\n");
    auto few = makeSession(workspace);
    for (int number = 0; number < 10; ++number)
        few->recordEvent(event(number, large));
    auto many = makeSession(workspace);
    for (int number = 0; number < SessionRuntime::maximumEventCount - 10; ++number)
        many->recordEvent(event(number, small));
    for (int number = 0; number < 10; ++number)
        many->recordEvent(event(number, large));

    const Figures ten = bench("10 events of 1 MiB", *few, small);
    const Figures thousand = bench("1,000 events (990 of 64 KiB, 10 of 1 MiB)", *many, small);
    std::printf("\n");
    ratio("shown", ten.show, thousand.show);
    ratio("a new event", ten.insert, thousand.insert);

    for (int number = 0; number < 10; ++number)
        many->recordEvent(event(number, large));
    expansion(*many);
    return 0;
}

// kestrum-screenshot: writes one PNG per registered scene into a folder, for looking at the views
// without a display. Built with the tests, never installed.
//
//   kestrum-screenshot FOLDER [SCENE...]   the scenes (all when none is named)
//   kestrum-screenshot --list              "name width height" per scene
#include "ScreenshotFixture.h"
#include "ScreenshotScene.h"

#include "platform/MainThread.h"
#include "views/kit/KestrumTheme.h"
#include "views/window/ApplicationWide.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

using namespace kestrum;

namespace {

// Failures the shared test fixtures report through GoogleTest outside any test.
int reportFixtureFailures(int alreadySeen) {
    // The ad hoc result collects GoogleTest failures raised outside any test; only the parts from
    // alreadySeen onward are printed, and the new total is returned.
    const testing::TestResult& result = testing::UnitTest::GetInstance()->ad_hoc_test_result();
    for (int i = alreadySeen; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "  %s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                         part.line_number(), part.message());
    }
    return result.total_part_count();
}

bool shoot(const ScreenshotScene& scene, const QString& folder) {
    // The part count and failure flag from before this scene let the report below cover only what
    // this scene added.
    const int seen = testing::UnitTest::GetInstance()->ad_hoc_test_result().total_part_count();
    const bool failedBefore = testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
    bool written = false;
    try {
        // The view, declared after the fixture, is destroyed first, while the fixture's state
        // still exists.
        ScreenshotFixture fixture;
        std::unique_ptr<QWidget> view = scene.build(fixture);
        if (!view)
            throw ScreenshotFailure("the scene built no view");
        view->setFixedSize(scene.size);
        view->show();
        fixture.settle();
        const QPixmap picture = view->grab();
        // The environment set in main keeps the device pixel ratio at 1, so an 800 x 600 scene
        // must give an 800 x 600 picture.
        if (picture.size() != scene.size)
            throw ScreenshotFailure("the picture is " + std::to_string(picture.width()) + " x " +
                                    std::to_string(picture.height()));
        written = picture.save(folder + u'/' + scene.name + u".png");
        if (!written)
            throw ScreenshotFailure("could not write the picture");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(scene.name), error.what());
        written = false;
    }
    // Runs after the try block, so failures raised while the fixture was torn down are reported
    // too.
    reportFixtureFailures(seen);
    const bool fixtureFailed =
        !failedBefore && testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
    if (fixtureFailed)
        std::fprintf(stderr, "%s: a fixture failed\n", qPrintable(scene.name));
    return written && !fixtureFailed;
}

} // namespace

int main(int argc, char** argv) {
    // Pictures in logical pixels, whatever the environment asks for.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Scaling is switched off and the scale factors are removed, so sizes stay in logical pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    // A fixed locale and font keep text and number formatting the same from one machine to the
    // next.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    KestrumTheme::apply();
    installApplicationWide();

    QStringList arguments = QApplication::arguments().mid(1);
    const QList<ScreenshotScene> scenes = screenshotScenes();
    // --list works only as the sole argument; "--list x" starts with a dash and gets the usage
    // message.
    if (arguments == QStringList{QStringLiteral("--list")}) {
        for (const ScreenshotScene& scene : scenes)
            std::printf("%s %d %d\n", qPrintable(scene.name), scene.size.width(), scene.size.height());
        return 0;
    }
    if (arguments.isEmpty() || arguments.first().startsWith(u'-')) {
        std::fprintf(stderr, "usage: kestrum-screenshot FOLDER [SCENE...] | --list\n");
        return 2;
    }
    const QString folder = QDir(arguments.takeFirst()).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "kestrum-screenshot: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Every name is checked before any scene is shot, so a misspelt name writes no pictures at
    // all.
    for (const QString& name : arguments) {
        if (std::none_of(scenes.cbegin(), scenes.cend(),
                         [&](const ScreenshotScene& s) { return s.name == name; })) {
            std::fprintf(stderr, "kestrum-screenshot: no scene \"%s\" (see --list)\n", qPrintable(name));
            return 2;
        }
    }

    int failures = 0;
    // Scenes run in sorted order whatever order the names were given in, and a name given twice is
    // shot once.
    for (const ScreenshotScene& scene : scenes) {
        if (!arguments.isEmpty() && !arguments.contains(scene.name))
            continue;
        if (shoot(scene, folder))
            std::printf("%s/%s.png\n", qPrintable(folder), qPrintable(scene.name));
        else
            ++failures;
    }
    // Background work gets up to 30 seconds to finish before the application object is destroyed.
    waitForBackgroundWork(30000);
    // Exits with 1 when any scene failed; usage errors already returned 2.
    return failures == 0 ? 0 : 1;
}

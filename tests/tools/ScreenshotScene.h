#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kestrum {

class ScreenshotFixture;

// One picture of kestrum-screenshot: a view built over fixture state, shown offscreen at a fixed
// size and written as <name>.png.
struct ScreenshotScene {
    QString name;
    // The view's size and the picture's.
    QSize size;
    // Builds the view (a top-level widget) once the fixture holds what the scene shows. A helper
    // that cannot build its state throws ScreenshotFailure.
    std::function<std::unique_ptr<QWidget>(ScreenshotFixture&)> build;
};

// Each scene file registers its scenes from a namespace-scope initialiser:
//   const bool registered = registerScreenshotScenes({{"name", {w, h}, [](ScreenshotFixture& f) {...}}});
// A name may be registered once.
bool registerScreenshotScenes(QList<ScreenshotScene> scenes);
// Every registered scene, sorted by name.
QList<ScreenshotScene> screenshotScenes();

} // namespace kestrum

/*
 * Collects the scenes that registration calls in namespace-scope initialisers add to one
 * function-local list, and hands out a copy sorted by name. Because static initialisation runs in
 * no fixed order across files, registration order never matters: screenshotScenes copies the list
 * and sorts it on each call.
 */
#include "ScreenshotScene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kestrum {

namespace {

// A function-local list: scene files register during static initialisation, in any order.
QList<ScreenshotScene>& registry() {
    static QList<ScreenshotScene> scenes;
    return scenes;
}

} // namespace

bool registerScreenshotScenes(QList<ScreenshotScene> scenes) {
    for (ScreenshotScene& scene : scenes) {
        const bool taken =
            std::any_of(registry().cbegin(), registry().cend(),
                        [&](const ScreenshotScene& other) { return other.name == scene.name; });
        if (taken) {
            std::fprintf(stderr, "kestrum-screenshot: scene \"%s\" is registered twice\n",
                         qPrintable(scene.name));
            // A duplicate name is fatal because registration runs before main, where nothing can
            // catch an error.
            std::abort();
        }
        registry().append(std::move(scene));
    }
    return true;
}

QList<ScreenshotScene> screenshotScenes() {
    QList<ScreenshotScene> scenes = registry();
    std::sort(scenes.begin(), scenes.end(),
              [](const ScreenshotScene& a, const ScreenshotScene& b) { return a.name < b.name; });
    return scenes;
}

} // namespace kestrum

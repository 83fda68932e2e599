#pragma once

#include "support/TempGitRepository.h"

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace kestrum::viewtest {

// The window's style and palette, applied once per test program.
void useKestrumTheme();

// The widget and its children drawn on a transparent image of its size (no window background), and
// saved as <name>.png into KESTRUM_SNAPSHOT_DIR when that is set, for review by eye.
QImage render(QWidget& widget, const QString& snapshotName = {});

// `over` composited onto an opaque `under`.
QColor blended(const QColor& over, const QColor& under);
// Channel by channel within `tolerance`, alpha included.
bool near(const QColor& a, const QColor& b, int tolerance = 3);
// "(r, g, b, a)" for failure messages.
std::string describe(const QColor& color);

// Every label under `root` is plain text and every tooltip is the escaped form of plainToolTip:
// answers the offenders' object names (empty when all are plain).
QStringList richTextOffenders(const QWidget& root);

} // namespace kestrum::viewtest

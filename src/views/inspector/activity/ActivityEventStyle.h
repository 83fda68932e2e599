#pragma once

#include "models/DomainModels.h"

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;

namespace kestrum {

// How the Activity tab shows one hook event.

// The dot: amber for a notification, teal for tool use, steel for every other name (exact names).
QColor activityEventColor(const HookEvent& event);
// The name with dashes as spaces and each word capitalised: "pre-tool-use" is "Pre Tool Use".
QString activityEventTitle(const QString& name);
// The time of day in the user's locale, then "• " and the tool when there is one.
QString activityEventTime(const HookEvent& event);
QString activityEventTool(const HookEvent& event);

// The collapsed row, painted: the disclosure chevron, the dot, the title and the time line.
class ActivityRowPainter {
public:
    ActivityRowPainter() = delete;

    static int headerHeight();
    // Where the title (and an expanded row's body) start.
    static int textLeft();
    static constexpr int horizontalPadding = 12;
    static constexpr int bodyPadding = 6;

    static void paintHeader(QPainter& painter, const QRect& rect, const HookEvent& event, bool expanded);
};

} // namespace kestrum

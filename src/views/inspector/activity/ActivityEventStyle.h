#pragma once

#include "models/DomainModels.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QStaticText>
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

// What a row shows of its event, worked out once (reading the time zone for the time costs a file
// check each time) and laid out once for the row's width, so that painting a row shapes no text.
struct ActivityRowTexts {
    QString title;
    QString time;
    QString tool;
    QColor dot;

    // The texts as drawn at `laidOutWidth`: cut to fit and shaped.
    int laidOutWidth = -1;
    QStaticText shownTitle;
    QStaticText shownTime;
    QStaticText shownTool;
    int toolLeft = 0;

    static ActivityRowTexts of(const HookEvent& event);
};

// The collapsed row, painted: the disclosure chevron, the dot, the title and the time line. One
// painter serves one paint pass (its fonts are made once for all the rows it paints).
class ActivityRowPainter {
public:
    ActivityRowPainter();

    static int headerHeight();
    // Where the title (and an expanded row's body) start.
    static int textLeft();
    static constexpr int horizontalPadding = 12;
    static constexpr int bodyPadding = 6;

    // Paints on the background beneath (the panel's), which rows do not fill again.
    void paint(QPainter& painter, const QRect& rect, ActivityRowTexts& texts, bool expanded) const;
    static void paintHeader(QPainter& painter, const QRect& rect, const HookEvent& event, bool expanded);

private:
    void layOut(ActivityRowTexts& texts, int width) const;

    QFont m_title;
    QFont m_detail;
    QFontMetrics m_titleMetrics;
    QFontMetrics m_detailMetrics;
};

} // namespace kestrum

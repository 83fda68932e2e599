#pragma once

#include "models/DomainModels.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QRect>
#include <QPixmap>
#include <QStaticText>
#include <QString>

#include <utility>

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
// What a screen reader reads for a row: the title, then its second line as shown ("Pre Tool Use,
// 22:20 • Bash").
QString activityEventSpokenName(const HookEvent& event);

// What a row shows of its event, worked out once: the time in particular reads the time zone, which
// costs a file check each time.
struct ActivityRowTexts {
    QString title;
    QString time;
    QString tool;
    QColor dot;

    static ActivityRowTexts of(const HookEvent& event);
};

// One text of a row drawn once, in its colour, at the device's pixel ratio: copying its pixels costs a
// fraction of drawing its glyphs again.
struct ActivityTextImage {
    QPixmap image;
    int width = 0;
};

// The pictures rows are painted from, shared by the rows that show the same words (titles, times and
// tools repeat from row to row), so that painting a row rarely shapes or draws any text. Kept by the
// list for as long as its rows keep their width and its device its pixel ratio.
struct ActivityShapedTexts {
    int width = -1;
    qreal ratio = 0;
    // By text and the width it was fitted to.
    QHash<std::pair<QString, int>, ActivityTextImage> titles;
    QHash<std::pair<QString, int>, ActivityTextImage> details;
    // The dots by colour; the chevron collapsed and expanded.
    QHash<QRgb, QPixmap> dots;
    QPixmap chevrons[2];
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
    void paint(QPainter& painter, const QRect& rect, const ActivityRowTexts& texts, bool expanded,
               ActivityShapedTexts& shaped) const;
    static void paintHeader(QPainter& painter, const QRect& rect, const HookEvent& event, bool expanded);

private:
    QFont m_title;
    QFont m_detail;
    QFontMetrics m_titleMetrics;
    QFontMetrics m_detailMetrics;
};

} // namespace kestrum

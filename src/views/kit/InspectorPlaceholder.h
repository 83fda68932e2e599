#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace kestrum {

class PlainLabel;

// A symbol over a line of text, centred in all the room it is given; optionally a selectable detail
// text below (an issue's message). The inspector's empty and unavailable states.
class InspectorPlaceholder : public QWidget {
    Q_OBJECT
public:
    InspectorPlaceholder(const QString& symbol, int symbolSize, const QColor& symbolColor,
                         const QString& title, const QFont& titleFont, const QColor& titleColor,
                         QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString title() const;
    QString detail() const;
    // Shown below the title, 10 in mutedSteel, lines centred; hidden while empty.
    void setDetail(const QString& text);

private:
    const QString m_symbol;
    PlainLabel* m_title;
    PlainLabel* m_detail;
};

} // namespace kestrum

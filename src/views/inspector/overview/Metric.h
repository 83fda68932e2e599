#pragma once

#include <QWidget>

namespace kestrum {

class PlainLabel;

// A figure above its caption, centred in the width it is given. Given less than the figure needs,
// the figure is drawn smaller rather than cut.
class Metric : public QWidget {
    Q_OBJECT
public:
    explicit Metric(const QString& label, QWidget* parent = nullptr);

    QString value() const;
    void setValue(const QString& value);
    QString label() const;
    // The figure's pixel size at the current width.
    int shownValueSize() const;

private:
    class Figure;

    Figure* m_value;
    PlainLabel* m_label;
};

} // namespace kestrum

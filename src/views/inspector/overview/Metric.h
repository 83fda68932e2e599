#pragma once

#include <QWidget>

namespace kestrum {

class PlainLabel;

// A figure above its caption, centred in the width it is given.
class Metric : public QWidget {
    Q_OBJECT
public:
    explicit Metric(const QString& label, QWidget* parent = nullptr);

    QString value() const;
    void setValue(const QString& value);
    QString label() const;

private:
    PlainLabel* m_value;
    PlainLabel* m_label;
};

} // namespace kestrum

#include "views/inspector/overview/Metric.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"
#include "views/kit/PlainText.h"

#include <QVBoxLayout>

namespace kestrum {

Metric::Metric(const QString& label, QWidget* parent)
    : QWidget(parent), m_value(new PlainLabel(QString(), KestrumFonts::monospaced(15, QFont::DemiBold),
                                              KestrumTheme::warmPaper())),
      m_label(new PlainLabel(label, KestrumFonts::system(9), KestrumTheme::mutedSteel())) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_value->setAlignment(Qt::AlignCenter);
    m_label->setAlignment(Qt::AlignCenter);
    column->addWidget(m_value);
    column->addWidget(m_label);
}

QString Metric::value() const {
    return m_value->text();
}

void Metric::setValue(const QString& value) {
    m_value->setText(value);
}

QString Metric::label() const {
    return m_label->text();
}

} // namespace kestrum

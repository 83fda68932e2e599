#include "views/session/CentredParagraph.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kestrum {

namespace {

// Far above the spacers' 1: the label takes the room up to its maximum width, the spacers the rest.
constexpr int labelStretch = 1000;

} // namespace

QBoxLayout* centredParagraph(QLabel* label, int maximumWidth) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setMaximumWidth(maximumWidth);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(label, labelStretch);
    row->addStretch(1);
    return row;
}

} // namespace kestrum

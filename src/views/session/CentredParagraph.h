#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;

namespace kestrum {

// A wrapping label centred in a column, at most `maximumWidth` wide. A label placed in a layout with
// an alignment keeps its one-line size, so its wrapped lines would be cut off; this row gives it the
// width it can have and the height its text needs at that width.
QBoxLayout* centredParagraph(QLabel* label, int maximumWidth = QWIDGETSIZE_MAX);

} // namespace kestrum

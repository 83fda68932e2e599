#pragma once

class QMessageBox;

namespace kestrum {

// The window's message boxes as a native alert shows them: the heading in the title weight, no
// empty gutter where a box without an icon would have had one, and the keyboard (and with it what
// assistive technology reports as focused) on the default button when the box shows. Safe to call
// again after the box's texts change.
void fitMessageBox(QMessageBox& box);

} // namespace kestrum

#pragma once

#include <QByteArray>

namespace kestrum {

// A mouse report as the engine wrote it, in the form xterm sends: the 1015 encoding carries the button
// code with its +32 offset, and the X10 encoding sends NUL for a column or row past 223, where the engine
// sends 0xff. column and row are the report's cell, from 0.
QByteArray xtermMouseReport(const QByteArray& report, int column, int row);

} // namespace kestrum

#pragma once

#include <QByteArrayView>
#include <QString>

namespace kestrum {

// UTF-8 bytes as text, a leading U+FEFF included: QString::fromUtf8 drops a byte-order mark at the
// start, but at the start of a stored string it is part of the string. Invalid bytes become U+FFFD.
QString utf8Text(QByteArrayView bytes);

} // namespace kestrum

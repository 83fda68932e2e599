#pragma once

// The little arithmetic the window benchmarks print their figures with.

#include "views/kit/KestrumTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>

#include <algorithm>
#include <vector>

namespace kestrum::benchfigures {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

inline const char* verdict(bool met) {
    return met ? "ok" : "MISSED";
}

// The window's look as the screenshots have it, so figures do not depend on the machine's fonts.
inline void applyWindowLook() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    KestrumTheme::apply();
}

} // namespace kestrum::benchfigures

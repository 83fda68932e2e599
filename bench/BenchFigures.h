#pragma once

// The little arithmetic the window benchmarks print their figures with.

#include <QElapsedTimer>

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

} // namespace kestrum::benchfigures

#include "TerminalMouseReport.h"

namespace kestrum {

namespace {

// The last position X10 can carry: 32 + 1 + 222 is 255; the next one wraps to NUL.
constexpr int X10Limit = 223;

char x10Position(int position) {
    return position >= X10Limit ? '\0' : char(32 + 1 + position);
}

} // namespace

QByteArray xtermMouseReport(const QByteArray& report, int column, int row) {
    // The control introducer is ESC [ or, after S8C1T, the single byte CSI.
    qsizetype body = 0;
    if (report.startsWith("\x1b["))
        body = 2;
    else if (report.startsWith('\x9b'))
        body = 1;
    else
        return report;
    if (report.size() == body + 4 && report[body] == 'M') {
        // Three raw bytes after M. In the UTF-8 encoding (1005) positions this large take two bytes
        // each, so three bytes with a position past 94 are the X10 encoding.
        if (column < 95 && row < 95)
            return report;
        QByteArray fixed = report;
        fixed[body + 2] = x10Position(column);
        fixed[body + 3] = x10Position(row);
        return fixed;
    }
    if (body < report.size() && report[body] >= '0' && report[body] <= '9' && report.endsWith('M')) {
        // The 1015 form: code;column;rowM.
        const qsizetype separator = report.indexOf(';', body);
        bool ok = false;
        const int code = report.mid(body, separator - body).toInt(&ok);
        if (separator < 0 || !ok)
            return report;
        return QByteArray(report.left(body))
            .append(QByteArray::number(code + 32))
            .append(report.mid(separator));
    }
    return report;
}

} // namespace kestrum

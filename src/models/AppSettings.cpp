#include "models/AppSettings.h"

#include <algorithm>

namespace kestrum {

namespace {

// Unicode white space and line breaks (QChar::isSpace covers tabs, line feeds, U+0085, U+2028, U+2029).
bool isSpaceOrBreak(QChar c) {
    return c.isSpace();
}

QStringView trimmedView(QStringView text, bool (*trim)(QChar)) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trim(text[begin]))
        ++begin;
    while (end > begin && trim(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

AppSettingsDocument AppSettingsDocument::defaultValue() {
    return AppSettingsDocument();
}

std::optional<QString> AppSettingsDocument::normalizedTaskBranchPrefix(const std::optional<QString>& value) {
    if (!value)
        return std::nullopt;
    QStringView text = trimmedView(*value, isSpaceOrBreak);
    text = trimmedView(text, [](QChar c) { return c == u'/'; });
    // Two passes leave " " of "/ /"; a prefix of nothing but spaces and slashes is no prefix.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'/' || isSpaceOrBreak(c); }))
        return std::nullopt;
    return text.toString();
}

std::optional<QString> AppSettingsDocument::normalizedBundleIdentifier(const std::optional<QString>& value) {
    if (!value)
        return std::nullopt;
    const QStringView text = trimmedView(*value, isSpaceOrBreak);
    if (text.isEmpty())
        return std::nullopt;
    return text.toString();
}

} // namespace kestrum

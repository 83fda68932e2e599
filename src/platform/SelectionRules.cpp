/*
 * Holds the shared word-character test and the primary-selection offer; the text callback runs
 * only when the clipboard supports a selection.
 */
#include "platform/SelectionRules.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrum::selection {

bool isWordCharacter(char32_t character) {
    return QChar::isLetterOrNumber(character) || character == U'_' || QChar::isMark(character);
}

void offerPrimary(const std::function<QString()>& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(text(), QClipboard::Selection);
}

} // namespace kestrum::selection

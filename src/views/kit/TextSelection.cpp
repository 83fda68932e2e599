#include "views/kit/TextSelection.h"

#include "platform/ContextMenu.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace kestrum {

namespace {

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

} // namespace

TextSelection::TextSelection(Text text) : m_text(std::move(text)) {}

TextSelection::Position TextSelection::clamped(Position position) const {
    const qint64 count = m_text.lineCount();
    if (count <= 0)
        return {};
    position.line = std::clamp<qint64>(position.line, 0, count - 1);
    position.column = std::clamp<qsizetype>(position.column, 0, m_text.line(position.line).size());
    return position;
}

std::pair<qsizetype, qsizetype> TextSelection::columns(qint64 line, bool* lineBreak) const {
    const Position first = start();
    const Position last = end();
    if (lineBreak)
        *lineBreak = !isEmpty() && line >= first.line && line < last.line;
    if (isEmpty() || line < first.line || line > last.line)
        return {0, 0};
    return {line == first.line ? first.column : 0,
            line == last.line ? last.column : m_text.line(line).size()};
}

void TextSelection::select(Position anchor, Position cursor) {
    m_anchor = clamped(anchor);
    m_cursor = clamped(cursor);
    m_text.changed();
}

void TextSelection::selectAll() {
    const qint64 count = m_text.lineCount();
    if (count > 0)
        select({}, {count - 1, m_text.line(count - 1).size()});
}

void TextSelection::clear() {
    m_anchor = m_cursor = {};
    m_dragging = false;
}

QString TextSelection::selectedText() const {
    if (isEmpty() || m_text.lineCount() == 0)
        return {};
    const Position first = start();
    const Position last = end();
    if (first.line == last.line)
        return m_text.line(first.line).mid(first.column, last.column - first.column).toString();
    QString text = m_text.line(first.line).mid(first.column).toString();
    for (qint64 line = first.line + 1; line < last.line; ++line) {
        text += u'\n';
        text += m_text.line(line);
    }
    text += u'\n';
    const QStringView tail = m_text.line(last.line);
    text += tail.first(std::min<qsizetype>(last.column, tail.size()));
    return text;
}

void TextSelection::copy() const {
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool TextSelection::mousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return false;
    m_anchor = m_cursor = clamped(m_text.positionAt(event->position().toPoint()));
    m_dragging = true;
    m_text.changed();
    return true;
}

bool TextSelection::mouseDoubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return false;
    const Position at = clamped(m_text.positionAt(event->position().toPoint()));
    const QStringView line = m_text.lineCount() > 0 ? m_text.line(at.line) : QStringView();
    qsizetype from = at.column;
    qsizetype to = at.column;
    // The word under the pointer, or the character there when it is none.
    if (to < line.size() && isWordCharacter(line[to])) {
        while (from > 0 && isWordCharacter(line[from - 1]))
            --from;
        while (to < line.size() && isWordCharacter(line[to]))
            ++to;
    } else if (to < line.size()) {
        ++to;
    }
    m_anchor = {at.line, from};
    m_cursor = {at.line, to};
    m_dragging = false;
    m_text.changed();
    return true;
}

void TextSelection::dragTo(QPoint at) {
    if (!m_dragging)
        return;
    m_cursor = clamped(m_text.positionAt(at));
    m_text.changed();
}

void TextSelection::mouseRelease(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

bool TextSelection::keyPress(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return true;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return true;
    }
    return false;
}

void TextSelection::contextMenu(QWidget* view, QContextMenuEvent* event) {
    // The items act on this selection, which lives as long as the view.
    ContextMenu menu(*view, QStringLiteral("textContextMenu"));
    QAction* copyAction =
        menu.addAction(QCoreApplication::translate("TextSelection", "Copy"), [this] { copy(); });
    copyAction->setEnabled(!isEmpty());
    menu.addAction(QCoreApplication::translate("TextSelection", "Select All"), [this] { selectAll(); });
    menu.popUp(event->globalPos());
}

} // namespace kestrum

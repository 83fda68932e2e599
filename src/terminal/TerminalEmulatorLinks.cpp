// The emulator's hyperlinks (OSC 8): the link the pen carries, and the targets of the links cells carry.
#include "TerminalEmulator.h"

#include <QChar>

namespace kestrum {

void TerminalEmulator::startHyperlink(const QByteArray& payload) {
    const qsizetype separator = payload.indexOf(';');
    if (separator < 0)
        return;
    const QString target = QString::fromUtf8(payload.mid(separator + 1));
    if (target.isEmpty()) {
        setPenLink(0);
        return;
    }
    // Cells of one id belong to one link even when they are apart; without an id, equal targets share.
    QString id;
    for (const QByteArray& parameter : payload.left(separator).split(':')) {
        if (parameter.startsWith("id="))
            id = QString::fromUtf8(parameter.mid(3));
    }
    setPenLink(allocateLink(id + QChar(0x1f) + target, target));
}

void TerminalEmulator::setPenLink(uint32_t link) {
    m_penLink = link;
    TerminalCell::setLink(m_pen.foreground, m_pen.background, link);
}

uint32_t TerminalEmulator::allocateLink(const QString& key, const QString& target) {
    return m_grid.linkFor(key.toStdString(), target.toStdString(), m_penLink);
}

QString TerminalEmulator::linkTarget(uint32_t link) const {
    return QString::fromStdString(m_grid.linkTarget(m_grid.links().targetOfSlot(link)));
}

QString TerminalEmulator::linkTarget(const TerminalLine& line, uint32_t link) const {
    return QString::fromStdString(m_grid.linkTarget(m_grid.linkTargetOf(line, link)));
}

} // namespace kestrum

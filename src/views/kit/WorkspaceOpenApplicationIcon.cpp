/*
 * Draws an application either with its own icon, when it has a non-null one, or with a symbol. The
 * symbol is the application's systemImage, or the fallback when there is no application. Both icon
 * and paint make the same choice through showsApplicationIcon.
 */
#include "views/kit/WorkspaceOpenApplicationIcon.h"

#include "platform/SymbolIcons.h"

#include <QPainter>

namespace kestrum {

WorkspaceOpenApplicationIcon::WorkspaceOpenApplicationIcon(
    std::optional<WorkspaceOpenApplication> application, QString fallbackSystemImage, int size)
    : m_application(std::move(application)), m_fallbackSystemImage(std::move(fallbackSystemImage)),
      m_size(size) {}

bool WorkspaceOpenApplicationIcon::showsApplicationIcon() const {
    return m_application && !m_application->icon.isNull();
}

QString WorkspaceOpenApplicationIcon::symbol() const {
    if (showsApplicationIcon())
        return {};
    return m_application ? m_application->systemImage : m_fallbackSystemImage;
}

QIcon WorkspaceOpenApplicationIcon::icon(const QColor& color) const {
    if (showsApplicationIcon())
        return m_application->icon;
    return SymbolIcons::icon(symbol(), color);
}

void WorkspaceOpenApplicationIcon::paint(QPainter& painter, const QRectF& frame, const QColor& color,
                                         QIcon::Mode mode) const {
    // The square is centred on the frame. Example: a frame centred at (50, 20) with size 16 gives
    // the square (42, 12, 16, 16), whatever the frame's own size.
    const QRectF square(frame.center().x() - m_size / 2.0, frame.center().y() - m_size / 2.0, m_size, m_size);
    if (showsApplicationIcon()) {
        m_application->icon.paint(&painter, square.toAlignedRect(), Qt::AlignCenter, mode);
        return;
    }
    SymbolIcons::paint(painter, square, symbol(), m_size, color);
}

} // namespace kestrum

#pragma once

#include "services/opening/WorkspaceOpenApplication.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace kestrum {

// How an application is drawn in the open-in controls: the desktop's icon for it, scaled to fit a
// square of `size`, else a symbol at `size` (the application's own, or the fallback when there is no
// application). It has no colour of its own: a symbol takes the colour of the text beside it.
class WorkspaceOpenApplicationIcon {
public:
    WorkspaceOpenApplicationIcon(std::optional<WorkspaceOpenApplication> application,
                                 QString fallbackSystemImage, int size);

    const std::optional<WorkspaceOpenApplication>& application() const { return m_application; }
    int size() const { return m_size; }
    bool showsApplicationIcon() const;
    // The symbol drawn in place of an icon; empty while the application's icon is drawn.
    QString symbol() const;

    // For menu items and buttons.
    QIcon icon(const QColor& color) const;
    // Centred in `frame`.
    void paint(QPainter& painter, const QRectF& frame, const QColor& color,
               QIcon::Mode mode = QIcon::Normal) const;

private:
    std::optional<WorkspaceOpenApplication> m_application;
    QString m_fallbackSystemImage;
    int m_size;
};

} // namespace kestrum

#pragma once

#include "models/AppVersionInfo.h"

#include <QWidget>

namespace kestrum {

// The About window's content: the mark on its tile, the product name, the tagline and the version,
// which the user can select and copy. Built once from the version it is given; observes nothing.
class AboutKestrumView : public QWidget {
    Q_OBJECT
public:
    explicit AboutKestrumView(const AppVersionInfo& versionInfo, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestrum

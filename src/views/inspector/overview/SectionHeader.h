#pragma once

#include "views/kit/PlainText.h"

namespace kestrum {

// A card's caption ("GIT SUMMARY"): small, tracked, muted, with a little room above. Callers pass
// the caption in the case it is shown.
class SectionHeader : public PlainLabel {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
};

} // namespace kestrum

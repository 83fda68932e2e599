/*
 * Styles a caption label once, at construction: a 9-point demi-bold system font with 1.1 px letter
 * spacing, muted steel text and 3 px of room above.
 */
#include "views/inspector/overview/SectionHeader.h"

#include "views/kit/KestrumFonts.h"
#include "views/kit/KestrumTheme.h"

namespace kestrum {

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : PlainLabel(title, parent) {
    QFont font = KestrumFonts::system(9, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    setFont(font);
    setTextColor(KestrumTheme::mutedSteel());
    setContentsMargins(0, 3, 0, 0);
}

} // namespace kestrum

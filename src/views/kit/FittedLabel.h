#pragma once

#include "views/kit/PlainText.h"

namespace kestrum {

// A plain one-line label that never shows a letter cut through: narrower than its text, it ends in
// "…", or, for a text that says nothing in part (a tagline), shows nothing. It stays a label for
// assistive technology, with its whole text.
class FittedLabel : public PlainLabel {
    Q_OBJECT
public:
    enum class Narrow { elide, hide };

    FittedLabel(const QString& text, const QFont& font, const QColor& color, Narrow narrow,
                QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Narrow m_narrow;
};

} // namespace kestrum

#pragma once

#include "models/DomainModels.h"
#include "views/kit/KestrumCard.h"

namespace kestrum {

class PlainLabel;
class SymbolGlyph;

// A session that needs the user: waiting for input, or ended in an error. One test, state error,
// chooses the symbol and both texts; the session's kind is not named.
class AttentionCard : public KestrumCard {
    Q_OBJECT
public:
    explicit AttentionCard(QWidget* parent = nullptr);

    // Shown only for these two states.
    static bool needsAttention(SessionState state);
    void setState(SessionState state);
    QString title() const;
    QString detail() const;
    const SymbolGlyph& symbol() const { return *m_symbol; }

private:
    SymbolGlyph* m_symbol;
    PlainLabel* m_title;
    PlainLabel* m_detail;
};

} // namespace kestrum

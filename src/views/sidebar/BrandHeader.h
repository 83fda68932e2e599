#pragma once

#include <QWidget>

namespace kestrum {

class FittedLabel;

// The product header at the top of the sidebar: the mark's tile, "Kestrum" and the tagline, with a
// hairline under it. In a narrow sidebar the tagline shows whole or not at all, and the name ends in
// "…" rather than in half a letter.
class BrandHeader : public QWidget {
    Q_OBJECT
public:
    explicit BrandHeader(QWidget* parent = nullptr);

    // The texts as drawn at the current width (the tagline empty where it does not fit).
    QString shownName() const;
    QString shownTagline() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FittedLabel* m_name;
    FittedLabel* m_tagline;
};

} // namespace kestrum

#pragma once

#include "models/DomainModels.h"

#include <QWidget>

namespace kestrum {

// A session state as a capsule: a 7 × 7 dot and the state's name in its colour, on the colour at 0.1.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(SessionState state = SessionState::starting, QWidget* parent = nullptr);

    SessionState state() const { return m_state; }
    void setState(SessionState state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SessionState m_state;
};

} // namespace kestrum

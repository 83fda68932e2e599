#pragma once

#include <QPushButton>

namespace kestrum {

class AppState;

// "Refresh git state" across the column: reads git, then pull requests, of the selected workspace and
// its visible observed repositories. Each press starts another refresh.
class RefreshControls : public QPushButton {
    Q_OBJECT
public:
    explicit RefreshControls(AppState& state, QWidget* parent = nullptr);

    void setPathExists(bool exists);

private:
    AppState& m_state;
};

} // namespace kestrum

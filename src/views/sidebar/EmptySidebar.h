#pragma once

#include <QWidget>

namespace kestrum {

class AppState;
class ProminentButton;

// What the sidebar shows in place of the list while no repository is registered: an invitation to
// add one.
class EmptySidebar : public QWidget {
    Q_OBJECT
public:
    explicit EmptySidebar(AppState& state, QWidget* parent = nullptr);

    ProminentButton* addButton() const { return m_add; }
    // While a chosen folder is being looked up the button waits, so that it is not pressed twice.
    void setAdding(bool adding);

private:
    ProminentButton* m_add;
};

} // namespace kestrum

#pragma once

#include <QUuid>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace kestrum {

class AppState;
class ClampedText;
class SymbolImage;
class WindowRefresh;
class WorkspaceRuntime;

// What the empty-workspace view shows in one pass.
struct EmptyWorkspaceModel {
    QUuid workspaceId;
    bool pathExists = true;
    QString path;

    static EmptyWorkspaceModel make(WindowRefresh& refresh, const WorkspaceRuntime& workspace);
    bool operator==(const EmptyWorkspaceModel&) const = default;
};

// A workspace without a selected session: a button for each kind of session, or, while the folder
// is gone, the folder that is missing. The buttons stand in a row, or in a column where the pane is
// too narrow for the row, so that none is ever cut.
class EmptyWorkspaceView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyWorkspaceView(AppState& state, QWidget* parent = nullptr);

    const EmptyWorkspaceModel& model() const { return m_model; }
    void setModel(const EmptyWorkspaceModel& model);

    const QLabel& titleLabel() const { return *m_title; }
    const SymbolImage& symbol() const { return *m_symbol; }
    const ClampedText& pathText() const { return *m_path; }
    QWidget& startButtons() const { return *m_buttons; }
    QPushButton& startButton(int index) const;
    // Whether the buttons stand one under the other.
    bool stacksButtons() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    void arrangeButtons();

    AppState& m_state;
    EmptyWorkspaceModel m_model;
    SymbolImage* m_symbol;
    QLabel* m_title;
    QWidget* m_buttons;
    QBoxLayout* m_buttonLayout;
    ClampedText* m_path;
};

} // namespace kestrum

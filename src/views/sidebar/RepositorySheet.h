#pragma once

#include "models/DomainModels.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

class QVBoxLayout;

namespace kestrum {

class AppState;
class WindowRefresh;

// A sheet about one repository: a dialog of a fixed width, its content in a padded column under a
// bold title, as tall as its content. It keeps the repository's id, reads the record again at every
// refresh pass and closes when the repository is gone, as a sheet goes with its section.
class RepositorySheet : public QDialog {
    Q_OBJECT
public:
    const QUuid& repositoryId() const { return m_repository.id; }

protected:
    RepositorySheet(AppState& state, WindowRefresh& refresh, const QUuid& repositoryId, const QString& title,
                    int width, QWidget* parent);

    AppState& state() const { return m_state; }
    // The record as last read (only its id before the first read).
    const RepositoryRecord& repository() const { return m_repository; }
    // The sheet's column, and the title's own column for the line under it.
    QVBoxLayout& column() const { return *m_column; }
    QVBoxLayout& header() const { return *m_header; }

    // Reads the record and shows it; the subclass calls it once its content exists.
    void refreshFromState();
    virtual void showRepository() = 0;
    // The height the content needs at the sheet's width.
    void fitHeight();
    // The control the keyboard starts on, the same at every showing and never a destructive one:
    // left to Qt, it would be the first control in the chain that happens to be enabled when the
    // window manager activates the sheet.
    void setKeyboardStart(QWidget& control);
    void showEvent(QShowEvent* event) override;

private:
    AppState& m_state;
    RepositoryRecord m_repository;
    const int m_width;
    QVBoxLayout* m_column;
    QVBoxLayout* m_header;
    QPointer<QWidget> m_keyboardStart;
};

} // namespace kestrum

#pragma once

#include <QWidget>

namespace kestrum {

// The Changes tab's one-line total: changed files, then added and deleted lines, at the leading edge.
class DiffSummaryHeader : public QWidget {
    Q_OBJECT
public:
    explicit DiffSummaryHeader(QWidget* parent = nullptr);

    void setCounts(qint64 changedFileCount, qint64 additions, qint64 deletions);
    QString fileCountText() const;
    QString additionsText() const;
    QString deletionsText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_changedFileCount = 0;
    qint64 m_additions = 0;
    qint64 m_deletions = 0;
};

} // namespace kestrum

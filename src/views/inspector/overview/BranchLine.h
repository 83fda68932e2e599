#pragma once

#include <QWidget>

namespace kestrum {

class CopyableInlineValue;
class PlainButton;
class PlainLabel;

// A repository's branch line: the branch with its copy button, the changed-file count and, when
// there is something to see, "View changes". The branch is what the user reads first, so in a
// narrow card the others give way before it is cut: "View changes" keeps its symbol only, then
// the count keeps its number only (both keep their whole text as help and for assistive
// technology), and only then is the branch cut in the middle.
class BranchLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;

    explicit BranchLine(QWidget* parent = nullptr);

    void setBranch(const QString& branch);
    // "N changed", amber while there is a change.
    void setChangedCount(qint64 count);
    void setViewChangesShown(bool shown);

    CopyableInlineValue& branch() const { return *m_branch; }
    PlainLabel& changedLabel() const { return *m_changed; }
    PlainButton& viewChangesButton() const { return *m_viewChanges; }
    // The count's whole text, whatever the width shows of it.
    const QString& changedText() const { return m_changedText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Widths {
        int changed = 0;
        int changedNumber = 0;
        int viewChanges = 0;
        int viewChangesSymbol = 0;
    };
    // The width the line takes with the count and the button as given.
    int widthWith(int branch, int changed, int viewChanges) const;
    void measure();
    void layOut();

    CopyableInlineValue* m_branch;
    PlainLabel* m_changed;
    PlainButton* m_viewChanges;
    QString m_changedText;
    QString m_changedNumber;
    Widths m_widths;
};

} // namespace kestrum

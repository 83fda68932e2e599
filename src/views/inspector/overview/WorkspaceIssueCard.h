#pragma once

#include "views/kit/KestrumCard.h"

namespace kestrum {

class PlainLabel;

// "Workspace unavailable" with why: the folder is gone or the workspace's git reading failed. The
// message can be selected and copied.
class WorkspaceIssueCard : public KestrumCard {
    Q_OBJECT
public:
    explicit WorkspaceIssueCard(QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);

private:
    PlainLabel* m_message;
};

} // namespace kestrum

#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace kestrum {

// Above a Codex CLI session's terminal: Codex asks the user to trust the hook commands Kestrum
// installs, and this names the choice that trusts them. It reads nothing; its owner decides when
// it shows.
class CodexHookTrustNotice : public QWidget {
    Q_OBJECT
public:
    static const QString title;
    static const QString explanation;

    CodexHookTrustNotice(std::function<void()> dismiss, std::function<void()> dismissPermanently,
                         QWidget* parent = nullptr);

    QAbstractButton& dontShowAgainButton() const { return *m_dontShowAgain; }
    QAbstractButton& closeButton() const { return *m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractButton* m_dontShowAgain;
    QAbstractButton* m_close;
};

} // namespace kestrum

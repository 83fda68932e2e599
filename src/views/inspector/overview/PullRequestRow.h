#pragma once

#include "models/DomainModels.h"

#include <QAbstractButton>
#include <QColor>
#include <QUrl>
#include <QWidget>

namespace kestrum {

class SymbolGlyph;

// The pull request of a repository's branch as one line: a link with its state, number, title and
// size that opens its page (the same line without the link action when its address is not a web
// address, saying why in its help); else, after a failed reading, a warning whose help is the error;
// else nothing, taking no space.
class PullRequestRow : public QWidget {
    Q_OBJECT
public:
    // The link itself: hover tint, underlined title and pointing hand while the pointer is on it.
    class Link;

    explicit PullRequestRow(QWidget* parent = nullptr);

    void setSnapshot(const PullRequestSnapshot& snapshot);
    const PullRequestSnapshot& snapshot() const { return m_snapshot; }
    Link& link() const { return *m_link; }
    SymbolGlyph& warning() const { return *m_warning; }

    // "n file(s) +a −d".
    static QString statsLabel(const PullRequestSnapshot& snapshot);
    // Only an absolute web address with a host is opened: a reply could name a local file or another
    // scheme's handler, which a click would run.
    static bool isWebAddress(const QUrl& url);
    // Number, title and an address: a pull request to show.
    static bool hasPullRequest(const PullRequestSnapshot& snapshot);
    // ... whose address is a web address: a link that opens it.
    static bool hasLink(const PullRequestSnapshot& snapshot);
    // The help of a pull request whose address is not opened.
    static QString unopenableHelp(const QUrl& url);
    static QString statusSymbol(std::optional<PullRequestStatus> status);
    static QColor statusColor(std::optional<PullRequestStatus> status);

private:
    PullRequestSnapshot m_snapshot = PullRequestSnapshot::empty();
    Link* m_link;
    SymbolGlyph* m_warning;
};

class PullRequestRow::Link : public QAbstractButton {
    Q_OBJECT
public:
    explicit Link(QWidget* parent = nullptr);

    // A link opens `url` only when it is a web address; otherwise it is the same line without the
    // hover look, the pointing hand and the arrow, and a click does nothing.
    void setPullRequest(qint64 number, const QString& title, const QUrl& url,
                        std::optional<PullRequestStatus> status, const QString& stats);
    const QUrl& url() const { return m_url; }
    bool opensUrl() const { return m_opens; }
    bool isHovering() const { return m_hovering; }
    // The title as drawn at the current width.
    QString shownTitle() const;
    // Whether the figures are drawn: not in a card too narrow for them and a cut title.
    bool showsStats() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    void setHovering(bool hovering);
    // Everything but the title, the figures included or not.
    int fixedWidth(bool withStats) const;
    QRect titleRect() const;

    QString m_number;
    QString m_title;
    QUrl m_url;
    std::optional<PullRequestStatus> m_status;
    QString m_stats;
    bool m_opens = false;
    bool m_hovering = false;
};

} // namespace kestrum

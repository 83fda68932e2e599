#pragma once

#include <QString>

#include <optional>

namespace kestrum {

// The status line's one message: the newest that an operation reported. A newer report replaces it
// for good, and a success of the kind that reported it clears it; an older message never comes back.
// Beside it stands a failure that lasts (the state file that cannot be saved): shown with every newer
// message until the failure ends, so that no report hides it. The end of that failure in words, like
// any report that only says all went well, is a notice, not a failure: it goes once the user has seen it.
class StatusMessage {
public:
    enum class Kind {
        registration,
        taskOperation,
        stateSave,
        stateRestore,
        settingsSave,
        settingsRestore,
        hookServer,
        session,
        opening,
        // What a launch took back of a crash.
        recovery,
    };

    // What the line shows: the standing text ahead of the message, except ahead of its own report
    // (the same text) and of a task operation's, which comes first.
    std::optional<QString> text() const {
        if (!m_standing || (m_text && m_kind == m_standing->kind))
            return m_text;
        if (!m_text)
            return m_standing->text;
        if (m_kind == Kind::taskOperation)
            return joined(*m_text, m_standing->text);
        return joined(m_standing->text, *m_text);
    }
    bool shows(Kind kind) const { return m_text && m_kind == kind; }
    // Whether what the line shows is notices only (no failure among it).
    bool isNotice() const {
        const bool standingShown = m_standing && !(m_text && m_kind == m_standing->kind);
        if (!m_text && !standingShown)
            return false;
        return (!m_text || m_textIsNotice) && (!standingShown || !m_standing->lasts);
    }

    void report(Kind kind, QString text) {
        m_kind = kind;
        m_text = std::move(text);
        m_textIsNotice = false;
        if (m_standing && !m_standing->lasts)
            m_standing.reset();
    }

    // A report of what went well, no failure: it goes once the user has seen it.
    void reportNotice(Kind kind, QString text) {
        report(kind, std::move(text));
        m_textIsNotice = true;
    }

    // Takes back every notice the line shows; answers whether the line changed.
    bool retireNotices() {
        bool changed = false;
        if (m_text && m_textIsNotice) {
            m_text.reset();
            m_textIsNotice = false;
            changed = true;
        }
        if (m_standing && !m_standing->lasts) {
            m_standing.reset();
            changed = true;
        }
        return changed;
    }

    // Answers whether the line changed.
    bool clear(Kind kind) {
        bool changed = false;
        if (m_standing && !m_standing->lasts && m_standing->kind == kind) {
            m_standing.reset();
            changed = true;
        }
        if (!m_text || m_kind != kind)
            return changed;
        m_text.reset();
        m_textIsNotice = false;
        if (m_standing && !m_standing->lasts)
            m_standing.reset();
        return true;
    }

    // A failure of this kind that lasts until standDown.
    void stand(Kind kind, QString text) { m_standing = Standing{kind, std::move(text), true}; }
    bool stands(Kind kind) const { return m_standing && m_standing->lasts && m_standing->kind == kind; }
    // Ends the failure. Its end in words, a notice, takes the place of the failure's own report, or
    // stands beside a newer message until the line changes.
    void standDown(Kind kind, QString end) {
        if (!stands(kind))
            return;
        m_standing.reset();
        if (!m_text || m_kind == kind)
            reportNotice(kind, std::move(end));
        else
            m_standing = Standing{kind, std::move(end), false};
    }

private:
    struct Standing {
        Kind kind;
        QString text;
        bool lasts;
    };

    static QString joined(const QString& first, const QString& second) {
        const bool ends = first.endsWith(u'.') || first.endsWith(u'!') || first.endsWith(u'?');
        return first + (ends ? QStringLiteral(" ") : QStringLiteral(". ")) + second;
    }

    Kind m_kind = Kind::registration;
    std::optional<QString> m_text;
    bool m_textIsNotice = false;
    // A standing text that does not last is the notice of a failure's end.
    std::optional<Standing> m_standing;
};

} // namespace kestrum

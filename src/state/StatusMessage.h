#pragma once

#include <QString>

#include <optional>

namespace kestrum {

// The status line's one message: the newest that an operation reported. A newer report replaces it
// for good, and a success of the kind that reported it clears it; an older message never comes back.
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

    const std::optional<QString>& text() const { return m_text; }
    bool shows(Kind kind) const { return m_text && m_kind == kind; }

    void report(Kind kind, QString text) {
        m_kind = kind;
        m_text = std::move(text);
    }

    // Answers whether the line changed.
    bool clear(Kind kind) {
        if (!m_text || m_kind != kind)
            return false;
        m_text.reset();
        return true;
    }

private:
    Kind m_kind = Kind::registration;
    std::optional<QString> m_text;
};

} // namespace kestrum

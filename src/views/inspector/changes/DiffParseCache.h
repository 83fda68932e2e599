#pragma once

#include "views/inspector/changes/ParsedDiff.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

namespace kestrum {

// The parses of the diffs the Changes tab shows, one per repository group, kept while the group is
// shown. Every git reading replaces its snapshot, so the same text comes back again and again: it is
// found by its shared data (or, for a new reading with equal text, one comparison), never parsed
// again. A changed diff of more than about a megabyte is parsed on the utility pool while the
// previous parse stays on screen; `landed` announces the new one.
class DiffParseCache final : public QObject {
    Q_OBJECT
public:
    // In characters: about a megabyte of diff.
    static constexpr qsizetype backgroundThreshold = 1 << 20;

    explicit DiffParseCache(QObject* parent = nullptr);
    ~DiffParseCache() override;

    // The parse to show for the group now. Parses at once unless a previous parse of the group can
    // stay while a large changed diff is parsed in the background.
    std::shared_ptr<const ParsedDiff> parse(const QString& groupId, const QString& diff);
    // Whether a newer diff of the group is still being parsed.
    bool isPending(const QString& groupId) const;
    // Drops the groups not asked for since the previous call (those no longer shown).
    void forgetUnused();

    // Every parse made by any cache, for the benchmark's count.
    static quint64 parseCount();

Q_SIGNALS:
    // A background parse is ready; the next refresh pass shows it.
    void landed();

private:
    struct Entry {
        std::shared_ptr<const ParsedDiff> shown;
        QString pending;
        bool used = false;
    };

    void land(const QString& groupId, std::shared_ptr<const ParsedDiff> parsed);

    QHash<QString, Entry> m_entries;
    static std::atomic<quint64> s_parseCount;
};

} // namespace kestrum

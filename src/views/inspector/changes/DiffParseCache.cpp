/*
 * Keeps one parse per group id and hands back the shown parse whenever the incoming text matches
 * it. A changed text longer than the threshold, for a group that already shows a parse, is parsed
 * on the utility pool. The result comes back through a queued call on the application object to
 * land, which keeps it only if it still matches the pending text, and then emits landed. Every
 * call to parse sets the entry's used flag, and forgetUnused erases the entries that were not used
 * since the previous sweep.
 */
#include "views/inspector/changes/DiffParseCache.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>

namespace kestrum {

namespace {

bool sameText(const QString& a, const QString& b) {
    // Equal data pointers and sizes prove the texts equal without reading a character; only texts
    // that do not share data fall back to a full comparison.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

std::atomic<quint64> DiffParseCache::s_parseCount{0};

DiffParseCache::DiffParseCache(QObject* parent) : QObject(parent) {}

DiffParseCache::~DiffParseCache() = default;

quint64 DiffParseCache::parseCount() {
    return s_parseCount.load();
}

std::shared_ptr<const ParsedDiff> DiffParseCache::parse(const QString& groupId, const QString& diff) {
    Entry& entry = m_entries[groupId];
    entry.used = true;
    if (entry.shown && sameText(entry.shown->text, diff))
        return entry.shown;
    // A group with no parse yet is parsed at once, however large, because there is nothing older
    // to keep on screen meanwhile.
    if (entry.shown && diff.size() > backgroundThreshold) {
        if (!entry.pending.isNull() && sameText(entry.pending, diff))
            return entry.shown;
        // Empty texts are never large, so a pending text is never null.
        entry.pending = diff;
        // The worker and the queued call hold only this guard, so a cache destroyed before the
        // parse finishes is skipped instead of reached.
        QPointer<DiffParseCache> cache(this);
        utilityPool().start([cache, groupId, diff]() mutable {
            ++s_parseCount;
            std::shared_ptr<const ParsedDiff> parsed = ParsedDiff::make(diff);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [cache = std::move(cache), groupId, parsed = std::move(parsed)]() mutable {
                    if (cache)
                        cache->land(groupId, std::move(parsed));
                },
                Qt::QueuedConnection);
        });
        return entry.shown;
    }
    ++s_parseCount;
    entry.shown = ParsedDiff::make(diff);
    // A parse done here supersedes any background one: with pending cleared, land sees that parse
    // as stale and drops it.
    entry.pending = QString();
    return entry.shown;
}

bool DiffParseCache::isPending(const QString& groupId) const {
    auto entry = m_entries.constFind(groupId);
    return entry != m_entries.cend() && !entry->pending.isNull();
}

void DiffParseCache::land(const QString& groupId, std::shared_ptr<const ParsedDiff> parsed) {
    auto entry = m_entries.find(groupId);
    // A later diff asked for since, or the group no longer shown: this parse is stale.
    if (entry == m_entries.end() || entry->pending.isNull() || !sameText(entry->pending, parsed->text))
        return;
    entry->shown = std::move(parsed);
    entry->pending = QString();
    Q_EMIT landed();
}

void DiffParseCache::forgetUnused() {
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (!entry->used) {
            entry = m_entries.erase(entry);
        } else {
            entry->used = false;
            ++entry;
        }
    }
}

} // namespace kestrum
